#pragma once
// The whole program on any console device: intro, then the main menu for ever. Returns the
// exit code once the reader leaves (Escape in the main menu, or Ctrl-Break).

#include "console/console_device.h"

namespace gq {

int run_magazine(ConsoleDevice& device);

}  // namespace gq
