#pragma once
// The whole program on any console device: intro, then the main menu for ever. Returns the
// exit code once the reader leaves (Escape in the main menu, or Ctrl-Break).

#include "console/console_device.h"

namespace gq {

struct Magazine;

int run_magazine(ConsoleDevice& device);

// The same on program state the caller owns, so a test can watch it while the program runs.
int run_magazine(Magazine& magazine);

}  // namespace gq
