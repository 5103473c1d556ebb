#include "console/vt/renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/reference_tables.h"
#include "terminal/vterm_screen.h"

namespace gq {
namespace {

using test::VtCell;
using test::VtColour;
using test::VtermScreen;

std::string mode_name(ColourMode mode) {
  switch (mode) {
    case ColourMode::truecolor:
      return "truecolor";
    case ColourMode::xterm256:
      return "256";
    case ColourMode::ansi16:
      return "16";
  }
  return "?";
}

std::uint8_t& glyph_at(Frame& frame, int row, int column) {
  return frame.cells[cell_offset(column, row)];
}
std::uint8_t& attribute_at(Frame& frame, int row, int column) {
  return frame.cells[cell_offset(column, row) + 1];
}

struct Check {
  ColourMode mode = ColourMode::truecolor;
  // Cells whose glyph some terminal may draw wide are not compared (see the wide test).
  bool skip_wide_glyphs = false;
  // The renderer may scroll a band at the top on purpose, which libvterm also counts.
  bool allow_scroll_regions = false;
};

// Every cell's glyph, colours and blink as they show, the cursor, and that nothing scrolled or
// spilled outside the 80x25 area. Reports the first few differences.
void expect_shows(const VtermScreen& vt, const Frame& frame, const Check& check) {
  static const std::vector<char32_t> unicode = test::cp437_unicode();
  std::vector<std::string> problems;
  const auto report = [&](int row, int column, const std::string& what) {
    if (problems.size() < 8)
      problems.push_back("row " + std::to_string(row) + " column " + std::to_string(column) + ": " +
                         what);
  };
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const std::uint8_t glyph = frame.cells[cell_offset(column, row)];
      const std::uint8_t attr = frame.cells[cell_offset(column, row) + 1];
      if (check.skip_wide_glyphs && may_draw_wide(glyph)) continue;
      const VtCell cell = vt.cell(row, column);
      const char32_t expected = unicode[glyph];
      // An erased cell holds no character and shows as a blank.
      const bool glyph_ok = cell.character == expected || (expected == U' ' && cell.character == 0);
      if (!glyph_ok)
        report(row, column,
               "glyph " + std::to_string(glyph) + " shows U+" + std::to_string(cell.character));
      // libvterm reports width 2 while a stale right half lies in column 81, outside our area.
      const bool spilled = check.skip_wide_glyphs && column == screen_columns;
      if (cell.width != 1 && !spilled) report(row, column, "width " + std::to_string(cell.width));
      // A blank shows no foreground and nothing to blink, except where the cursor stands: a
      // terminal may draw the cursor in its cell's colours.
      const bool colour_shows =
          !(glyph == 0 || glyph == ' ') || frame.cursor == Cursor{column, row};
      if (colour_shows && !colour_matches(cell.fg, attr & 0x0F, check.mode))
        report(row, column, "fg of attribute " + std::to_string(attr));
      if (!colour_matches(cell.bg, (attr >> 4) & 0x07, check.mode))
        report(row, column, "bg of attribute " + std::to_string(attr));
      if (colour_shows && cell.blink != ((attr & 0x80) != 0))
        report(row, column, "blink of attribute " + std::to_string(attr));
    }
  }
  for (int row = 1; row <= vt.rows(); ++row) {
    for (int column = 1; column <= vt.columns(); ++column) {
      const char32_t c = vt.cell(row, column).character;
      // Where the terminal is wider, a glyph drawn wide in column 80 spills into 81.
      const bool spill = check.skip_wide_glyphs && row <= screen_rows &&
                         column == screen_columns + 1 && c == 0xFFFFFFFF;
      if ((row > screen_rows || column > screen_columns) && c != 0 && !spill) {
        report(row, column, "written outside the 80x25 area");
      }
      if ((row > screen_rows || column > screen_columns) && !vt.cell(row, column).bg.is_default) {
        report(row, column, "coloured outside the 80x25 area");
      }
    }
  }
  if (vt.cursor() != frame.cursor) {
    problems.push_back("cursor at " + std::to_string(vt.cursor().column) + "," +
                       std::to_string(vt.cursor().row) + " instead of " +
                       std::to_string(frame.cursor.column) + "," +
                       std::to_string(frame.cursor.row));
  }
  if (!vt.cursor_visible()) problems.push_back("cursor hidden");
  if (vt.lines_scrolled_off() != 0 && !check.allow_scroll_regions)
    problems.push_back("the screen scrolled");
  std::ostringstream text;
  for (const std::string& p : problems) text << "\n  " << p;
  EXPECT_TRUE(problems.empty()) << text.str();
}

class FrameMaker {
 public:
  explicit FrameMaker(std::uint32_t seed) : random_(seed) {}

  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(random_() & 0xFF); }
  Cursor cursor() { return Cursor{1 + below(screen_columns), 1 + below(screen_rows)}; }

  Frame random_frame() {
    Frame frame;
    for (std::uint8_t& b : frame.cells) b = byte();
    frame.cursor = cursor();
    return frame;
  }
  // Text in a few colours, the way the magazine's pages look.
  Frame page() {
    Frame frame;
    for (int row = 1; row <= screen_rows; ++row) {
      const std::uint8_t attr = static_cast<std::uint8_t>(row < 4 ? 0x4E : row > 22 ? 0x70 : 0x1F);
      for (int column = 1; column <= screen_columns; ++column) {
        glyph_at(frame, row, column) =
            below(6) == 0 ? ' ' : static_cast<std::uint8_t>('a' + below(26));
        attribute_at(frame, row, column) = attr;
      }
    }
    frame.cursor = cursor();
    return frame;
  }
  // Block letters, frames and shading: long runs of one glyph in one colour.
  Frame picture() {
    Frame frame;
    const std::array<std::uint8_t, 6> glyphs = {219, 176, 177, 205, 196, ' '};
    for (int row = 1; row <= screen_rows; ++row) {
      int column = 1;
      while (column <= screen_columns) {
        const int run = 1 + below(30);
        const std::uint8_t glyph =
            glyphs[static_cast<std::size_t>(below(static_cast<int>(glyphs.size())))];
        const std::uint8_t attr = static_cast<std::uint8_t>(below(128));
        for (int k = 0; k < run && column <= screen_columns; ++k, ++column) {
          glyph_at(frame, row, column) = glyph;
          attribute_at(frame, row, column) = attr;
        }
      }
    }
    frame.cursor = cursor();
    return frame;
  }
  void change_cells(Frame& frame, int count) {
    for (int n = 0; n < count; ++n) {
      const std::size_t at = cell_offset(1 + below(screen_columns), 1 + below(screen_rows));
      frame.cells[at] = byte();
      if (below(2) == 0) frame.cells[at + 1] = byte();
    }
  }
  // Rows of [top, bottom] move by `shift` (up when positive); the rows that come in are new.
  void scroll(Frame& frame, int top, int bottom, int shift) {
    const Frame old = frame;
    for (int row = top; row <= bottom; ++row) {
      const int from = row + shift;
      for (int column = 1; column <= screen_columns; ++column) {
        if (from >= top && from <= bottom) {
          glyph_at(frame, row, column) = old.cells[cell_offset(column, from)];
          attribute_at(frame, row, column) = old.cells[cell_offset(column, from) + 1];
        } else {
          glyph_at(frame, row, column) = static_cast<std::uint8_t>('a' + below(26));
          attribute_at(frame, row, column) = 0x1F;
        }
      }
    }
  }
  void toggle_blink(Frame& frame, int row) {
    for (int column = 1; column <= screen_columns; ++column)
      attribute_at(frame, row, column) ^= 0x80;
  }

  // Frames of every kind the program produces, one after another.
  std::vector<Frame> sequence(int length) {
    std::vector<Frame> frames{random_frame()};
    while (static_cast<int>(frames.size()) < length) {
      Frame next = frames.back();
      switch (below(9)) {
        case 0:
          next = random_frame();
          break;
        case 8:
          next = picture();
          break;
        case 1:
          next = page();
          break;
        case 2:
          change_cells(next, 1 + below(40));
          break;
        case 3: {
          const int top = 1 + below(screen_rows - 2);
          const int bottom = top + 2 + below(screen_rows - top - 1);
          const int shift = (1 + below(3)) * (below(2) == 0 ? 1 : -1);
          if (std::abs(shift) < bottom - top) scroll(next, top, bottom, shift);
          break;
        }
        case 4:
          toggle_blink(next, 1 + below(screen_rows));
          break;
        case 5:
          next.cursor = cursor();
          break;
        case 6:
          break;  // unchanged
        default:
          change_cells(next, 1);
          break;
      }
      frames.push_back(next);
    }
    return frames;
  }

 private:
  std::mt19937 random_;
};

struct TerminalSetup {
  ColourMode mode;
  bool repeat_and_erase;
  int rows;
  int columns;
};

std::string describe(const TerminalSetup& s) {
  return mode_name(s.mode) + (s.repeat_and_erase ? " REP/ECH " : " plain ") +
         std::to_string(s.columns) + "x" + std::to_string(s.rows);
}

Renderer make_renderer(const TerminalSetup& setup, bool detect_scrolls = true) {
  Renderer renderer(RenderOptions{setup.mode, setup.repeat_and_erase, detect_scrolls});
  renderer.set_terminal_size(setup.columns, setup.rows);
  return renderer;
}

std::vector<TerminalSetup> setups() {
  std::vector<TerminalSetup> all;
  for (const ColourMode mode : {ColourMode::truecolor, ColourMode::xterm256, ColourMode::ansi16}) {
    for (const bool rep : {false, true}) {
      all.push_back({mode, rep, screen_rows, screen_columns});
      all.push_back({mode, rep, 30, 100});
      all.push_back({mode, rep, 30, screen_columns});  // EL may be used, a coloured ED not
    }
  }
  return all;
}

TEST(RendererInTerminal, RandomFrameSequencesShowExactly) {
  // Also as on a terminal without SU/SD and without background-colour erase, and without
  // line feeds as moves.
  for (const TerminalSetup& setup : setups()) {
    for (const bool plainer : {false, true}) {
      SCOPED_TRACE(describe(setup) + (plainer ? " without SU/SD and bce" : ""));
      RenderOptions options{setup.mode, setup.repeat_and_erase, true};
      options.scroll_by_count = !plainer;
      options.background_colour_erase = !plainer;
      options.line_feed_moves_down = !plainer;
      Renderer renderer(options);
      renderer.set_terminal_size(setup.columns, setup.rows);
      VtermScreen vt(setup.rows, setup.columns);
      FrameMaker maker(static_cast<std::uint32_t>(
          setup.rows * 7 + static_cast<int>(setup.mode) * 3 + setup.repeat_and_erase));
      const std::vector<Frame> frames = maker.sequence(120);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::string bytes = renderer.render(frames[i]);
        vt.feed(bytes);
        expect_shows(vt, frames[i], Check{setup.mode, false, true});
        if (HasFailure()) return;
      }
    }
  }
}

TEST(RendererInTerminal, EveryGlyphAndEveryAttributeShows) {
  Frame glyphs;
  Frame attributes;
  for (int i = 0; i < 256; ++i) {
    const int row = 1 + i / 64 * 2;
    const int column = 1 + i % 64;
    glyph_at(glyphs, row, column) = static_cast<std::uint8_t>(i);
    attribute_at(glyphs, row, column) = 0x07;
    glyph_at(attributes, row, column) = 'A';
    attribute_at(attributes, row, column) = static_cast<std::uint8_t>(i);
  }
  for (const TerminalSetup& setup : setups()) {
    SCOPED_TRACE(describe(setup));
    Renderer renderer = make_renderer(setup);
    VtermScreen vt(setup.rows, setup.columns);
    for (const Frame* frame : {&glyphs, &attributes, &glyphs}) {
      vt.feed(renderer.render(*frame));
      expect_shows(vt, *frame, Check{setup.mode, false});
    }
  }
}

TEST(RendererInTerminal, BottomRightCellNeverScrolls) {
  for (const TerminalSetup& setup : setups()) {
    SCOPED_TRACE(describe(setup));
    Renderer renderer = make_renderer(setup, false);
    VtermScreen vt(setup.rows, setup.columns);
    FrameMaker maker(3);
    Frame frame = maker.page();
    for (const std::uint8_t glyph :
         {std::uint8_t{'Z'}, std::uint8_t{1}, std::uint8_t{' '}, std::uint8_t{219}}) {
      glyph_at(frame, screen_rows, screen_columns) = glyph;
      attribute_at(frame, screen_rows, screen_columns) ^= 0x21;
      frame.cursor = Cursor{screen_columns, screen_rows};
      vt.feed(renderer.render(frame));
      expect_shows(vt, frame, Check{setup.mode, false});
    }
  }
}

// A terminal that draws the emoji-like glyphs two columns wide (simulated by handing libvterm
// a fullwidth letter in their place) must still show every other cell where it belongs.
TEST(RendererInTerminal, GlyphsDrawnWideShiftNothing) {
  std::vector<std::pair<std::string, std::string>> swaps;
  for (int glyph = 0; glyph < 256; ++glyph) {
    if (may_draw_wide(static_cast<std::uint8_t>(glyph)))
      swaps.emplace_back(glyph_utf8(static_cast<std::uint8_t>(glyph)), "\xEF\xBC\xA1");
  }
  ASSERT_FALSE(swaps.empty());
  const auto widen = [&](std::string bytes) {
    for (const auto& [from, to] : swaps) {
      for (std::size_t at = bytes.find(from); at != std::string::npos;
           at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
      }
    }
    return bytes;
  };
  for (const TerminalSetup& setup : setups()) {
    SCOPED_TRACE(describe(setup));
    Renderer renderer = make_renderer(setup, false);
    VtermScreen vt(setup.rows, setup.columns);
    FrameMaker maker(11);
    std::vector<Frame> frames = maker.sequence(60);
    // Emoji-like glyphs in the last columns and the bottom-right cell as well.
    for (Frame& frame : frames) {
      for (int row = 1; row <= screen_rows; row += 3) glyph_at(frame, row, screen_columns) = 3;
      glyph_at(frame, screen_rows, screen_columns - 1) = 1;
      glyph_at(frame, screen_rows, screen_columns) = 5;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      vt.feed(widen(renderer.render(frames[i])));
      expect_shows(vt, frames[i], Check{setup.mode, true});
      if (HasFailure()) return;
    }
  }
}

// Sequences are read as ESC [ params final; collects the final bytes used.
std::set<char> csi_finals(const std::string& bytes) {
  std::set<char> finals;
  for (std::size_t at = bytes.find("\033["); at != std::string::npos;
       at = bytes.find("\033[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
    if (end < bytes.size()) finals.insert(bytes[end]);
  }
  return finals;
}

// Each renderer keeps to the sequences its terminal has: the Linux console lacks REP and
// SU/SD; REP and ECH only where they are trusted; EL only where erasing takes the pen's
// background (not GNU screen).
TEST(RendererBytes, UsesOnlyTheSequencesItIsAllowed) {
  const std::set<char> everywhere = {'H', 'G', 'A', 'B', 'C', 'D', 'E', 'F',
                                     'd', 'm', 'J', 'r', '@', 'h', 'l'};
  struct Case {
    const char* name;
    bool repeat_and_erase;
    bool scroll_by_count;
    bool background_colour_erase;
    std::set<char> extra;  // each must be used, and nothing else beyond `everywhere`
    bool erase_characters = false;
  };
  const Case cases[] = {
      {"Linux console", false, false, true, {'K'}},
      {"GNU screen", false, true, false, {'S', 'T'}},
      {"any xterm-like terminal", false, true, true, {'S', 'T', 'K'}},
      {"tmux or xterm", true, true, true, {'S', 'T', 'K', 'b', 'X'}},
      {"ECH without REP", false, true, true, {'S', 'T', 'K', 'X'}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions options{ColourMode::ansi16, c.repeat_and_erase, true};
    options.scroll_by_count = c.scroll_by_count;
    options.background_colour_erase = c.background_colour_erase;
    options.erase_characters = c.erase_characters;
    Renderer renderer(options);
    renderer.set_terminal_size(screen_columns, screen_rows);
    FrameMaker maker(5);
    std::set<char> used;
    for (const Frame& frame : maker.sequence(200)) {
      const std::set<char> finals = csi_finals(renderer.render(frame));
      used.insert(finals.begin(), finals.end());
    }
    std::set<char> allowed = everywhere;
    allowed.insert(c.extra.begin(), c.extra.end());
    for (const char f : used) EXPECT_EQ(allowed.count(f), 1u) << "CSI final '" << f << "'";
    for (const char f : c.extra) EXPECT_EQ(used.count(f), 1u) << "CSI final '" << f << "' unused";
  }
}

// tmux repeats only an ASCII character: after a line-drawing glyph a REP would be dropped
// and the rest of the row would land in the wrong cells.
TEST(RendererBytes, RepeatsOnlyAsciiGlyphs) {
  struct Case {
    const char* name;
    std::uint8_t glyph;
    bool repeated;
  };
  for (const Case& c : {Case{"letters", 'x', true}, Case{"horizontal lines", 196, false},
                        Case{"full blocks", 219, false}}) {
    SCOPED_TRACE(c.name);
    Frame frame{};
    for (std::size_t i = 0; i < screen_bytes; i += 2) {
      frame.cells[i] = ' ';
      frame.cells[i + 1] = 0x07;
    }
    for (int column = 10; column <= 40; ++column) frame.cells[cell_offset(column, 5)] = c.glyph;
    Renderer renderer(RenderOptions{ColourMode::xterm256, true, true});
    EXPECT_EQ(csi_finals(renderer.render(frame)).count('b'), c.repeated ? 1u : 0u);
  }
}

TEST(RendererBytes, AnUnchangedFrameCostsNothing) {
  for (const TerminalSetup& setup : setups()) {
    SCOPED_TRACE(describe(setup));
    Renderer renderer = make_renderer(setup);
    FrameMaker maker(9);
    const Frame frame = maker.random_frame();
    EXPECT_FALSE(renderer.render(frame).empty());
    EXPECT_EQ(renderer.render(frame), "");
    EXPECT_EQ(renderer.render(frame), "");
  }
}

// The longest SGR each mode may need for one cell: blink, foreground and background.
std::size_t longest_sgr(ColourMode mode) {
  switch (mode) {
    case ColourMode::truecolor:
      return std::string_view("\033[5;38;2;255;255;255;48;2;170;170;170m").size();
    case ColourMode::xterm256:
      return std::string_view("\033[5;38;5;231;48;5;248m").size();
    case ColourMode::ansi16:
      return std::string_view("\033[5;97;47m").size();
  }
  return 0;
}

TEST(RendererBytes, SmallChangesCostAFewBytes) {
  for (const TerminalSetup& setup : setups()) {
    SCOPED_TRACE(describe(setup));
    Renderer renderer = make_renderer(setup);
    FrameMaker maker(13);
    Frame frame = maker.page();
    for (std::size_t i = 1; i < frame.cells.size(); i += 2) frame.cells[i] = 0x1F;  // one colour
    frame.cursor = Cursor{1, 25};
    renderer.render(frame);

    // A letter in a page of one colour: at most 8 bytes to reach the cell ("ESC[12;40H"), 1
    // for the letter, at most 8 to put the cursor back; one small write, so no brackets.
    glyph_at(frame, 12, 40) = glyph_at(frame, 12, 40) == 'Q' ? 'R' : 'Q';
    const std::string one_cell = renderer.render(frame);
    EXPECT_EQ(one_cell.find("\033[?2026"), std::string::npos);
    EXPECT_LT(one_cell.size(), 24u) << one_cell.size() << " bytes";

    // In colours of its own, the cell costs one SGR more (and one back is not needed: the
    // next change sets what it needs).
    attribute_at(frame, 12, 40) = 0xCE;
    const std::string recoloured = renderer.render(frame);
    EXPECT_LT(recoloured.size(), 24u + longest_sgr(setup.mode)) << recoloured.size() << " bytes";

    // Only the cursor moved: one move, no synchronized-output wrapper.
    frame.cursor = Cursor{7, 3};
    const std::string cursor_only = renderer.render(frame);
    EXPECT_GT(cursor_only.size(), 0u);
    EXPECT_LE(cursor_only.size(), 8u) << cursor_only;
  }
}

// Synchronized output only where a terminal could show a frame in parts: over 1 KiB, or a
// repaint; then the brackets hold the whole frame.
TEST(RendererBytes, SynchronizesRepaintsAndLargeFramesWhole) {
  constexpr std::string_view begin = "\033[?2026h";
  constexpr std::string_view end = "\033[?2026l";
  for (const TerminalSetup& setup : setups()) {
    SCOPED_TRACE(describe(setup));
    Renderer renderer = make_renderer(setup);
    FrameMaker maker(21);
    Frame page = maker.page();
    struct Step {
      const char* name;
      Frame frame;
      bool repaint;
    };
    std::vector<Step> steps = {{"first frame", page, true}};
    glyph_at(page, 3, 3) = glyph_at(page, 3, 3) == 'Q' ? 'R' : 'Q';
    steps.push_back({"one letter", page, false});
    steps.push_back({"a picture", maker.picture(), false});
    steps.push_back({"random cells", maker.random_frame(), false});
    steps.push_back({"the page again", page, false});
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      if (step.repaint) renderer.invalidate();
      const std::string bytes = renderer.render(step.frame);
      ASSERT_FALSE(bytes.empty());
      const bool synchronized = bytes.starts_with(begin);
      EXPECT_EQ(synchronized, step.repaint || bytes.size() > 1024 + begin.size() + end.size())
          << bytes.size() << " bytes";
      EXPECT_EQ(bytes.ends_with(end), synchronized);
      EXPECT_EQ(bytes.find(begin, 1), std::string::npos);
      EXPECT_EQ(bytes.find(end), synchronized ? bytes.size() - end.size() : std::string::npos);
    }
  }
}

// Scrolling an article by a line costs about a line, not a screen.
TEST(RendererBytes, ScrollingABandByALineCostsAboutALine) {
  FrameMaker maker(17);
  const Frame before = maker.page();
  for (const int shift : {1, -1, 3}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    Frame after = before;
    maker.scroll(after, 8, 22, shift);
    std::array<std::size_t, 2> cost{};
    for (const bool detect : {false, true}) {
      Renderer renderer(RenderOptions{ColourMode::truecolor, false, detect});
      VtermScreen vt(screen_rows, screen_columns);
      vt.feed(renderer.render(before));
      const std::string bytes = renderer.render(after);
      vt.feed(bytes);
      expect_shows(vt, after, Check{ColourMode::truecolor, false});
      cost[detect ? 1 : 0] = bytes.size();
    }
    // Each new row is 80 letters and a move; about 100 bytes go to the synchronized-output
    // wrapper, the scroll region, one SGR and the cursor.
    const std::size_t new_rows = static_cast<std::size_t>(std::abs(shift));
    EXPECT_LT(cost[1], new_rows * (screen_columns + 8) + 100)
        << "with scrolling " << cost[1] << ", without " << cost[0];
    EXPECT_LT(cost[1] * 3, cost[0]) << "with scrolling " << cost[1] << ", without " << cost[0];
  }
}

TEST(RendererSizeNotice, TellsTheSizeCentredAndFitsTheScreen) {
  for (const auto& [columns, rows] :
       std::vector<std::pair<int, int>>{{60, 20}, {79, 25}, {20, 5}, {80, 10}, {8, 3}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    VtermScreen vt(rows, columns);
    vt.feed(render_size_notice(columns, rows));
    std::string text;
    int first_row = 0;
    int last_row = 0;
    for (int row = 1; row <= rows; ++row) {
      std::string line = vt.row_text(row);
      const std::size_t begin = line.find_first_not_of(' ');
      if (begin == std::string::npos) continue;
      if (first_row == 0) first_row = row;
      last_row = row;
      const std::size_t end = line.find_last_not_of(' ');
      const int left = static_cast<int>(begin);
      const int right = columns - 1 - static_cast<int>(end);
      EXPECT_LE(std::abs(left - right), 1) << "line not centred: " << line;
      if (!text.empty()) text += ' ';
      text += line.substr(begin, end - begin + 1);
    }
    EXPECT_EQ(vt.lines_scrolled_off(), 0);
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    if (columns >= 20) {
      EXPECT_NE(text.find("80x25"), std::string::npos) << text;
      EXPECT_NE(text.find(size), std::string::npos) << text;
    }
    EXPECT_LE(std::abs((first_row - 1) - (rows - last_row)), 1) << "not centred vertically";
  }
}

}  // namespace
}  // namespace gq
