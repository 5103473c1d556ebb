#pragma once
// A terminal emulator's screen as read back after real output, and how it must match the
// console's own frame in each colour mode.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "console/vt/renderer.h"

namespace gq::test {

struct EmulatorColour {
  enum class Kind { terminal_default, palette, rgb };
  Kind kind = Kind::terminal_default;
  std::uint32_t value = 0;  // the palette index, or 0xRRGGBB
  friend bool operator==(const EmulatorColour&, const EmulatorColour&) = default;
};

struct EmulatorCell {
  std::u32string text;  // empty for a cell never written or erased
  EmulatorColour fg;
  EmulatorColour bg;
  bool blink = false;
  int width = 1;
};

struct EmulatorScreen {
  int columns = 0;
  int rows = 0;
  Cursor cursor{};
  bool cursor_visible = false;
  bool idle = false;                // the program was idle when the screen was read
  bool pastes_bracketed = false;    // the program has asked the terminal to bracket pastes
  std::vector<EmulatorCell> cells;  // row by row

  const EmulatorCell& cell(int column, int row) const {
    return cells.at(static_cast<std::size_t>((row - 1) * columns + (column - 1)));
  }
};

// The xterm.js driver's dump: a header line and one line per row (tests/emulators/xterm).
EmulatorScreen parse_driver_screen(std::string_view header,
                                   const std::vector<std::string>& row_lines);

// What a PC colour looks like on the terminal in this mode, by reference/vga-palette.tsv.
EmulatorColour expected_colour(int pc_colour, ColourMode mode);

// Every difference a reader could see between the emulator and the frame: each cell's glyph
// (one column wide), background, and for a visible glyph its foreground and blink (a blank
// shows neither); the cursor, shown, where the console has it; nothing outside the 80x25 area.
std::vector<std::string> differences(const EmulatorScreen& screen, const Frame& frame,
                                     ColourMode mode);

// The differences as text for a failure message, the first few only.
std::string describe(const std::vector<std::string>& problems);

}  // namespace gq::test
