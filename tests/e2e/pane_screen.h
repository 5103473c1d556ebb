#pragma once
// A tmux pane's screen as `capture-pane -p -e -N` prints it, read back into cells by a parser
// of our own: the glyph as Unicode, the colours as the SGR forms tmux stored, blink.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace gq::e2e {

struct PaneColour {
  enum class Kind : std::uint8_t {
    terminal_default,  // SGR 39 / 49, or never set
    ansi,              // SGR 30-37 and 90-97 (40-47, 100-107): index 0-15
    indexed,           // SGR 38;5;n (48;5;n)
    rgb,               // SGR 38;2;r;g;b (48;2;...): 0xRRGGBB
  };
  Kind kind = Kind::terminal_default;
  std::uint32_t value = 0;
  friend bool operator==(const PaneColour&, const PaneColour&) = default;
};

std::string describe(const PaneColour& colour);

// SGR attributes besides colour and blink; the magazine never sets any of them.
enum PaneAttribute : std::uint16_t {
  attr_bold = 1 << 0,
  attr_faint = 1 << 1,
  attr_italic = 1 << 2,
  attr_underline = 1 << 3,
  attr_reverse = 1 << 4,
  attr_hidden = 1 << 5,
  attr_strike = 1 << 6,
  attr_overline = 1 << 7,
};

struct PaneCell {
  char32_t glyph = U' ';
  PaneColour fg{};
  PaneColour bg{};
  bool blink = false;
  std::uint16_t other_attributes = 0;
  // tmux leaves out a row's cells after its last printed glyph when they were erased rather
  // than printed (ECH, EL to the end): such a cell is blank, its colours are not reported.
  bool reported = false;
};

struct PaneScreen {
  std::array<PaneCell, screen_cells> cells{};
  Cursor cursor{};
  bool cursor_visible = false;
  // What the parser could not take as 25 rows of at most 80 cells: rows too long (a glyph the
  // terminal drew two columns wide shifts its row), unknown sequences, bad UTF-8.
  std::vector<std::string> problems;

  const PaneCell& at(int column, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
  }
  int unreported_cells() const;
};

// Parses capture-pane -p -e -N output. The pen carries over from row to row, as tmux prints
// only what changed since the previous cell, across line ends too.
PaneScreen parse_capture(std::string_view text);

// The line of `display -p '#{cursor_x} #{cursor_y} #{cursor_flag}'` (0-based position).
bool parse_cursor_line(std::string_view line, PaneScreen& screen);

// UTF-8 of one character, for messages.
std::string utf8(char32_t glyph);

}  // namespace gq::e2e
