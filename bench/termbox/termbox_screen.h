#pragma once
// Our frames put on a terminal with termbox (Debian's libtermbox 1.1), as its users do: every
// changed cell given to tb_change_cell in 256-colour output, the cursor set, one tb_present
// per frame. termbox has no blink attribute and in its 8-colour output no bright colours, so
// it draws the tour only in 256 colours and without blink. It keeps one screen per process:
// only one of these may exist at a time.

#include "console/screen.h"

namespace gq::bench {

class TermboxScreen {
 public:
  // Takes over the terminal behind `terminal_fd` as TERM=xterm-256color.
  explicit TermboxScreen(int terminal_fd);
  ~TermboxScreen();
  TermboxScreen(const TermboxScreen&) = delete;
  TermboxScreen& operator=(const TermboxScreen&) = delete;

  void show(const Frame& frame);

 private:
  Frame last_{};
  bool drawn_ = false;
};

}  // namespace gq::bench
