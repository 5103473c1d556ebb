// Our reader of capture-pane output: every pass of the end-to-end tests rests on it, so it is
// checked on the forms tmux prints.

#include <gtest/gtest.h>

#include "pane_screen.h"

namespace gq::e2e {
namespace {

using Kind = PaneColour::Kind;

// One cell to check, at a 1-based position; other is left out where no further attributes are
// expected.
struct ExpectedCell {
  int column;
  int row;
  char32_t glyph;
  PaneColour fg;
  PaneColour bg;
  bool blink;
  std::uint16_t other = 0;
};

// An input with its expected outcome. problems is an exact count, so a case that leaves it at 0
// also asserts that the parser had no complaint.
struct Case {
  const char* name;
  std::vector<std::string> rows;  // the first rows; the rest of the 25 are empty
  std::vector<ExpectedCell> cells;
  std::size_t problems = 0;
};

// Pads to exactly 25 newline-ended rows, because parse_capture reports a short capture as a
// problem and that would upset each case's count.
std::string capture_of(const std::vector<std::string>& rows) {
  std::string text;
  for (int row = 0; row < screen_rows; ++row) {
    if (static_cast<std::size_t>(row) < rows.size()) text += rows[static_cast<std::size_t>(row)];
    text += '\n';
  }
  return text;
}

// Each case runs through parse_capture and only the listed cells are compared. In "\033[97;44mC",
// 97 gives foreground 15 and 44 gives background 4. The last three cases expect one problem each:
// the 81st glyph, the non-SGR sequence, after which N still lands in column 1, and the colour with
// no index.
TEST(PaneScreen, ReadsGlyphsColoursAndBlinkAsTmuxPrintsThem) {
  const PaneColour none{};
  const std::vector<Case> cases = {
      {"24-bit colours in one SGR",
       {"\033[38;2;170;170;170;48;2;0;0;170mA"},
       {{1, 1, U'A', {Kind::rgb, 0xAAAAAA}, {Kind::rgb, 0x0000AA}, false}}},
      {"256 colours in two SGRs",
       {"\033[38;5;248m\033[48;5;19mB"},
       {{1, 1, U'B', {Kind::indexed, 248}, {Kind::indexed, 19}, false}}},
      {"bright foreground and normal background",
       {"\033[97;44mC\033[90;100mc"},
       {{1, 1, U'C', {Kind::ansi, 15}, {Kind::ansi, 4}, false},
        {2, 1, U'c', {Kind::ansi, 8}, {Kind::ansi, 8}, false}}},
      {"blink on and off",
       {"\033[5mD\033[25mE"},
       {{1, 1, U'D', none, none, true}, {2, 1, U'E', none, none, false}}},
      {"reset and default colours",
       {"\033[31;42mF\033[0mG\033[33;43m\033[39mH\033[49mI"},
       {{1, 1, U'F', {Kind::ansi, 1}, {Kind::ansi, 2}, false},
        {2, 1, U'G', none, none, false},
        {3, 1, U'H', none, {Kind::ansi, 3}, false},
        {4, 1, U'I', none, none, false}}},
      {"the pen carries over to the next row",
       {"\033[32;5mJ", "K"},
       {{1, 2, U'K', {Kind::ansi, 2}, none, true}}},
      {"multi-byte glyphs take one cell each",
       {"\xE2\x96\x88\xC2\xA0x"},
       {{1, 1, U'\u2588', none, none, false}, {2, 1, U'\u00A0', none, none, false},
        {3, 1, U'x', none, none, false}}},
      {"attributes the magazine never sets",
       {"\033[1;7mL\033[22;27mM"},
       {{1, 1, U'L', none, none, false, attr_bold | attr_reverse}, {2, 1, U'M', none, none, false, 0}}},
      {"a row of 81 cells", {std::string(81, 'x')}, {}, 1},
      {"a sequence that is not SGR", {"\033[2JN"}, {{1, 1, U'N', none, none, false}}, 1},
      {"a malformed colour", {"\033[38;5mO"}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaneScreen screen = parse_capture(capture_of(c.rows));
    EXPECT_EQ(screen.problems.size(), c.problems);
    for (const ExpectedCell& want : c.cells) {
      SCOPED_TRACE(testing::Message() << "column " << want.column << " row " << want.row);
      const PaneCell& cell = screen.at(want.column, want.row);
      // Checked apart from the glyph, since an unreported cell also holds a blank with default
      // colours.
      EXPECT_TRUE(cell.reported);
      EXPECT_EQ(cell.glyph, want.glyph);
      EXPECT_EQ(cell.fg, want.fg) << describe(cell.fg);
      EXPECT_EQ(cell.bg, want.bg) << describe(cell.bg);
      EXPECT_EQ(cell.blink, want.blink);
      EXPECT_EQ(cell.other_attributes, want.other);
    }
  }
}

// The second row is filled to the last column, so it shows that a full 80 cells is accepted and
// adds nothing to the unreported count.
TEST(PaneScreen, CellsAfterARowsLastPrintedGlyphAreUnreported) {
  const PaneScreen screen = parse_capture(capture_of({"ab", std::string(80, 'z')}));
  EXPECT_TRUE(screen.problems.empty());
  EXPECT_TRUE(screen.at(2, 1).reported);
  EXPECT_FALSE(screen.at(3, 1).reported);
  EXPECT_TRUE(screen.at(80, 2).reported);
  // Row 1 lacks 80 - 2 = 78 cells, row 2 none, and the 23 empty rows 80 each: 1918 in all.
  EXPECT_EQ(screen.unreported_cells(), 78 + 23 * 80);
}

// Covers both wrong row counts, then the cursor line in its visible, hidden and unreadable forms.
TEST(PaneScreen, CountsRowsAndReadsTheCursorLine) {
  EXPECT_EQ(parse_capture("a\nb\n").problems.size(), 1u);
  // The 25 empty rows count as rows, so the extra line is the 26th and is reported once.
  EXPECT_EQ(parse_capture(capture_of({}) + "extra\n").problems.size(), 1u);

  PaneScreen screen;
  // 0-based "0 24" is the bottom left corner, column 1 of row 25.
  ASSERT_TRUE(parse_cursor_line("0 24 1", screen));
  EXPECT_EQ(screen.cursor, (Cursor{1, 25}));
  EXPECT_TRUE(screen.cursor_visible);
  ASSERT_TRUE(parse_cursor_line("68 18 0", screen));
  EXPECT_EQ(screen.cursor, (Cursor{69, 19}));
  EXPECT_FALSE(screen.cursor_visible);
  EXPECT_FALSE(parse_cursor_line("no server running", screen));
}

}  // namespace
}  // namespace gq::e2e
