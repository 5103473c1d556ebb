#pragma once
// A plain reference encoder: cell diff, one shortest cursor move per run, one shortest SGR per
// change of pen, and a scroll-region shift where cheaper, greedily, as a real byte stream (so
// a terminal emulator can check it draws the frame), in 256 or 16 colours. It is one more
// encoder the lower bound must not be above, and a yardstick simpler than ours.
//
// What it sends, per frame, against what the terminal shows after the frame before:
// - Cells that must change: those whose glyph or background differs, or whose foreground or
//   blink differs where they show (not on a blank glyph, U+0020 or U+00A0, unless the cursor
//   stands on it: the cursor is drawn in the cell's colours). They are written in reading
//   order, each as its glyph's UTF-8 bytes.
// - One shortest cursor move per run of such cells: the cheapest of CUP, CHA, VPA, CUU/CUD/
//   CUF/CUB, CR, LF, BS and their two-step pairs, or simply writing over the unchanged cells
//   between two runs of a row when the pen already draws them right; none after column 80 of
//   rows 1-24, where the terminal's deferred wrap takes the next glyph to the next row. One
//   more move leaves the cursor where the frame has it.
// - One shortest SGR per change of the pen: only the parts that change (foreground,
//   background, blink on or off) or SGR 0 and the whole pen, whichever is shorter.
// - Instead of the plain diff, a scroll-region shift where it is cheaper: DECSTBM, SU or SD,
//   DECSTBM reset (the cursor is then at the home position), then the same diff against the
//   shifted screen. Lines scrolled in are blank in the pen's background (xterm's
//   background-colour erase). One shift per frame; the candidates tried are the eight shifts
//   that leave fewest cells to write.
// Not used: ECH, EL, ED, REP, insert/delete line; nor synchronized-output brackets and
// cursor show/hide.
//
// The first frame is drawn whole: every cell counts as changed and the pen is the
// terminal's own after a reset.

#include <array>
#include <cstdint>
#include <string>

#include "common/vga_colours.h"
#include "console/screen.h"

namespace gq::bench {

class GreedyEncoder {
 public:
  explicit GreedyEncoder(Colours colours) : colours_(colours) {}

  // The bytes that turn the last frame into this one.
  std::string next(const Frame& frame);
  // Whether the last frame was cheapest with a scroll.
  bool last_scrolled() const { return last_scrolled_; }

  struct Pen {
    int fg = -1;  // -1: the terminal's own colour, after SGR 0
    int bg = -1;
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  struct Cell {
    std::uint8_t glyph = 0;
    Pen pen{};
    bool known = false;
  };
  struct Shown {
    std::array<Cell, screen_cells> cells{};
    Pen pen{};
    int row = 0;  // 0: the cursor's place is unknown
    int column = 0;
    bool pending_wrap = false;  // a glyph was just written in column 80
  };

 private:
  Colours colours_;
  Shown shown_{};
  bool last_scrolled_ = false;
};

}  // namespace gq::bench
