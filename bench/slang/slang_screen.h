#pragma once
// Our frames put on a terminal with S-Lang's screen management (Debian's libslang2), as a
// skilled programmer would: the rows that changed since the last frame, written in runs of
// one colour object (256 of them, one per PC attribute, blink as an attribute), the cursor
// placed, one SLsmg_refresh per frame. S-Lang keeps one screen per process, so only one of
// these may exist at a time.

#include <memory>

#include "common/vga_colours.h"
#include "console/screen.h"

namespace gq::bench {

class SlangScreen {
 public:
  // Takes over the terminal behind `terminal_fd` as TERM=xterm-256color.
  SlangScreen(int terminal_fd, Colours colours);
  ~SlangScreen();
  SlangScreen(const SlangScreen&) = delete;
  SlangScreen& operator=(const SlangScreen&) = delete;

  void show(const Frame& frame);

 private:
  Frame last_{};
  bool drawn_ = false;
};

}  // namespace gq::bench
