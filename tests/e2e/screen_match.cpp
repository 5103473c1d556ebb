/*
 * Compares a captured pane with an expected frame of CP437 glyphs and VGA attributes, and words
 * each mismatch for a test message. await_frame captures repeatedly and passes each capture to
 * screen_differences, which checks the cells one by one through compare_cell and then the cursor.
 * Expected colours go through pane_colour, which puts them in the form tmux reports for the colour
 * mode under test. An empty list of differences means a match.
 */
#include "screen_match.h"

#include <sstream>
#include <thread>

#include "console/cp437.h"
#include "terminal/reference_tables.h"

namespace gq::e2e {
namespace {

// Built on first use and kept, as a single comparison looks colours up for up to 2000 cells.
const std::vector<test::VgaColour>& palette() {
  static const std::vector<test::VgaColour> colours = test::vga_palette();
  return colours;
}

// SGR 30-37 / 90-97 as the index tmux reports: 0-7 / 8-15.
std::uint32_t ansi_index(int sgr) { return static_cast<std::uint32_t>(sgr >= 90 ? sgr - 90 + 8 : sgr - 30); }

std::string cell_name(int column, int row) {
  return "column " + std::to_string(column) + " row " + std::to_string(row);
}

// Splits the attribute byte into blink (bit 7), background (bits 4-6) and foreground (bits 0-3):
// 0x9E is blinking colour 14 on colour 1.
void compare_cell(const PaneCell& cell, std::uint8_t glyph, std::uint8_t attr, ColourMode mode,
                  const std::string& where, std::vector<std::string>& out) {
  const char32_t want = cp437_to_unicode[glyph];
  if (!cell.reported) {
    // An unreported cell carries no colours to compare, so only the need for a glyph counts
    // against it.
    if (want != U' ') out.push_back(where + ": blank, want '" + utf8(want) + "'");
    return;
  }
  if (cell.glyph != want) out.push_back(where + ": '" + utf8(cell.glyph) + "', want '" + utf8(want) + "'");
  const PaneColour bg = pane_colour(mode, (attr >> 4) & 0x07);
  if (cell.bg != bg) out.push_back(where + ": background " + describe(cell.bg) + ", want " + describe(bg));
  if (cell.other_attributes != 0) {
    out.push_back(where + ": stray SGR attributes " + std::to_string(cell.other_attributes));
  }
  // A space shows no foreground, so neither its colour nor its blink is compared; the background
  // was checked above.
  if (want == U' ') return;
  const PaneColour fg = pane_colour(mode, attr & 0x0F);
  if (cell.fg != fg) out.push_back(where + ": foreground " + describe(cell.fg) + ", want " + describe(fg));
  const bool blink = (attr & 0x80) != 0;
  if (cell.blink != blink) out.push_back(where + (blink ? ": steady, want blinking" : ": blinking, want steady"));
}

}  // namespace

// The kind is part of the comparison, so the right shade sent in another mode's form is still a
// difference. In ansi16 one index serves both grounds, because the parser stores 34 and 44 alike
// as 4. An index outside the palette throws from at().
PaneColour pane_colour(ColourMode mode, int vga_colour) {
  const test::VgaColour& c = palette().at(static_cast<std::size_t>(vga_colour));
  switch (mode) {
    case ColourMode::truecolor:
      return {PaneColour::Kind::rgb, std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue};
    case ColourMode::xterm256:
      return {PaneColour::Kind::indexed, static_cast<std::uint32_t>(c.xterm256)};
    case ColourMode::ansi16:
      return {PaneColour::Kind::ansi, ansi_index(c.ansi16)};
  }
  return {};
}

std::vector<std::string> screen_differences(const PaneScreen& pane, const Frame& frame, ColourMode mode,
                                            const CellMask& skip) {
  // Starting with the parser's problems keeps a badly read capture from passing as a match.
  std::vector<std::string> out = pane.problems;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      if (skip && skip(column, row)) continue;
      const std::size_t at = cell_offset(column, row);
      // Each cell takes two bytes in the frame, the glyph and then its attribute.
      compare_cell(pane.at(column, row), frame.cells[at], frame.cells[at + 1], mode, cell_name(column, row), out);
    }
  }
  // The mask does not apply here: a cursor inside skipped cells must still be in the right place.
  if (pane.cursor != frame.cursor) {
    out.push_back("cursor at " + cell_name(pane.cursor.column, pane.cursor.row) + ", want " +
                  cell_name(frame.cursor.column, frame.cursor.row));
  }
  if (!pane.cursor_visible) out.push_back("cursor hidden");
  return out;
}

// The deadline is tested after a capture, so even a zero limit gets one look at the pane. The
// screen stored in shown is the one the returned differences describe.
std::vector<std::string> await_frame(const TmuxPane& pane, const Frame& frame, ColourMode mode, const CellMask& skip,
                                     PaneScreen* shown, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    PaneScreen screen = pane.capture();
    std::vector<std::string> differences = screen_differences(screen, frame, mode, skip);
    if (shown != nullptr) *shown = screen;
    if (differences.empty() || std::chrono::steady_clock::now() > deadline) return differences;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The count covers all differences even when the list is cut: five with a limit of 2 print "5
// differences", two lines and "...".
std::string summary(const std::vector<std::string>& differences, std::size_t limit) {
  std::ostringstream text;
  text << differences.size() << " differences";
  for (std::size_t i = 0; i < differences.size() && i < limit; ++i) text << "\n  " << differences[i];
  if (differences.size() > limit) text << "\n  ...";
  return text.str();
}

}  // namespace gq::e2e
