#pragma once
// A terminal emulator's screenshot against the console's frame, read at the centre pixel of
// every cell: what a reader sees there must be the colour the console gave that cell.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "x_session.h"

namespace gq::test {

enum class ColourCheck {
  exact,        // the VGA colours themselves: 24-bit colour, or a palette set to VGA's
  nearest_vga,  // the terminal's own colours, each nearest to the VGA colour it stands for
  own_palette,  // exactly the terminal's own 16 colours (after its palette was given back)
};

// A terminal's own 16 colours, 0xRRGGBB by ANSI number (SGR 30-37, then 90-97).
using AnsiPalette = std::array<std::uint32_t, 16>;

// Where the 80x25 cells lie in the screenshot.
struct CellGrid {
  int x = 0;
  int y = 0;
  int cell_width = 0;
  int cell_height = 0;
};

// The window's area divided into 80x25 whole cells from its top-left corner.
CellGrid grid_of(const WindowArea& window);

using CellMask = std::function<bool(int column, int row)>;  // 1-based; true: not compared

// Every cell whose centre shows a colour the frame does not give it. A blank must show its
// background; a full block its foreground (or its background while it blinks off); any other
// glyph a colour between the two (fonts smooth their edges), checked only where the colours
// are exact. With `ascii_glyphs` the blocks are ASCII stand-ins, checked as any other glyph.
std::vector<std::string> screenshot_differences(const Image& image, const CellGrid& grid,
                                                const Frame& frame, ColourCheck check,
                                                const CellMask& skip = {},
                                                const AnsiPalette& own = {},
                                                bool ascii_glyphs = false);

}  // namespace gq::test
