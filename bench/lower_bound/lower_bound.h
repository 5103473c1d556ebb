#pragma once
// The least bytes any encoder must send to turn one frame into the next: a bound, not an
// encoder. docs/PERFORMANCE.md states the model and why nothing in it can go below the bound;
// in short:
//
// The terminal shows the last frame (its blanks' foreground, the pen, the scroll region and
// every other hidden state may be whatever suits the encoder best; insert mode is off). An
// encoder may send any of: printing (a glyph's UTF-8), CR, LF, BS, HT, CUP and the relative
// and absolute moves, IND, RI, NEL, DECSC and DECRC, SGR, EL, ED, ECH, REP, DECSTBM with SU,
// SD, IND, RI or LF scrolling, IL, DL, ICH, DCH, insert mode, cursor visibility, autowrap and
// synchronized-output modes, and the G0 character set as ASCII. After the frame every cell
// must look as the frame says (glyph, background, and the foreground and blink of a glyph
// that is not blank) and the cursor stand where it says.
//
// The bound relaxes what such an encoder must pay, in ways that only make it smaller:
// - Rows come for free from any row the terminal showed, or blank in any background (every
//   vertical move of content, scrolls, IL/DL and ED, is free): per row the cheapest source.
// - Each cell of a row is then kept (it looks right in its source), or costs what makes it:
//   its glyph's UTF-8 bytes when printed; 3 bytes for a REP over a run of equal cells, or half
//   that for a run at either end of the row (a REP may wrap on from one row into the next and
//   is counted half in each), nothing for a whole row of equal cells where another row ends
//   in that look (it may be the middle of such a REP); a blank erased costs a share of 3 bytes
//   (the least erase), split over the row's blanks of its background still to make.
// - One more byte wherever a printed cell does not follow the printed cell on its left in the
//   same pen: something (a move, an SGR, a print undone later) must come between. None in
//   column 1 (a wrap may lead there), at the cursor's old place, or for one run of each row
//   the cursor must enter (counted below).
// - The moves into rows: every row where something must be written, and the cursor's row at
//   the end (its first row again, once it has left it), is entered from one of the others or
//   from the cursor's first row, at least by the cheapest sequence of moves between the two
//   (LF, RI, CUU/CUD, VPA/CUP, a wrap out of a row being written); a DECRC reaches one row
//   (the saved place, the best one) for 2 bytes.
// - A row whose kept cells are shifted sideways (ICH, DCH, insert mode) pays at least 3 bytes
//   once per frame and is costed as an ordered matching of its cells with its source's, each
//   made cell at its cheapest alone.
// - The SGR parameters of every foreground and background that the frame needs where no cell
//   of the old screen has the look, except two of each (the pen and the pen DECSC saved may
//   already hold them; so blink costs nothing).
// - A frame that only moves the cursor: 1 byte where one byte's move reaches, else 2.

#include <cstddef>
#include <cstdint>

#include "common/vga_colours.h"
#include "console/screen.h"

namespace gq::bench {

class LowerBound {
 public:
  explicit LowerBound(Colours colours) : colours_(colours) {}

  // The bound for turning the last frame (none at first: an unknown screen) into this one.
  std::size_t next(const Frame& frame);
  // The same before rounding up to whole bytes, for a look at the parts.
  double last_exact() const { return last_exact_; }

 private:
  Colours colours_;
  Frame last_{};
  bool first_ = true;
  double last_exact_ = 0;
};

}  // namespace gq::bench
