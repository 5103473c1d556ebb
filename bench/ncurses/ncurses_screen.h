#pragma once
// The way a skilled programmer would put our frames on a terminal with Debian's libncursesw:
// the rows that changed since the last frame, each in one mvadd_wchnstr through the
// wide-character API, in one of 128 colour pairs (16 foregrounds x 8 backgrounds), blink as
// A_BLINK, with idlok and use_default_colors, the cursor placed, one doupdate per frame.

#include <memory>

#include "common/vga_colours.h"
#include "console/screen.h"

namespace gq::bench {

class NcursesScreen {
 public:
  // Takes over the terminal behind `terminal_fd` as TERM=xterm-256color.
  NcursesScreen(int terminal_fd, Colours colours);
  ~NcursesScreen();
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  void show(const Frame& frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gq::bench
