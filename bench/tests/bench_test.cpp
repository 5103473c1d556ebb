// The benchmark's own parts checked against a real terminal emulator (libvterm): the lower
// bound's bytes and every peer's bytes must draw every tour frame, or the figures they give
// would compare unlike with unlike.

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "common/pty_sink.h"
#include "console/cp437.h"
#include "greedy/greedy_encoder.h"
#include "lower_bound/lower_bound.h"
#include "peers/peers.h"
#include "report/measure.h"
#include "terminal/vterm_screen.h"
#include "tour.h"

namespace gq::bench {
namespace {

using test::VtCell;
using test::VtColour;
using test::VtermScreen;

const std::vector<Frame>& tour_frames() {
  static const std::vector<Frame> frames = tour::record_tour().frames;
  return frames;
}

bool shows_colour(const VtColour& actual, int pc_colour, Colours colours) {
  const int index = colours == Colours::xterm256
                        ? xterm256_index[static_cast<std::size_t>(pc_colour)]
                        : ansi16_colour_number(pc_colour);
  return !actual.is_default && actual.indexed && actual.index == index;
}

// What a reader sees: the glyph, the background, and the foreground and blink where they show
// (not on a blank, unless the cursor is on it). The first few differences, as text.
std::string visible_differences(const VtermScreen& vt, const Frame& frame, Colours colours,
                                bool with_blink = true) {
  std::ostringstream problems;
  int count = 0;
  const auto report = [&](int row, int column, const char* what) {
    if (count++ < 6) problems << "\n  row " << row << " column " << column << ": " << what;
  };
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const std::size_t at = cell_offset(column, row);
      const char32_t glyph = cp437_to_unicode[frame.cells[at]];
      const CellAttribute a = split_attribute(frame.cells[at + 1]);
      const VtCell cell = vt.cell(row, column);
      const bool blank = glyph == U' ' || glyph == 0xA0;
      if (cell.character != glyph && !(glyph == U' ' && cell.character == 0))
        report(row, column, "glyph");
      if (!shows_colour(cell.bg, a.background, colours)) report(row, column, "background");
      const bool colour_shows = !blank || (frame.cursor == Cursor{column, row});
      if (colour_shows && !shows_colour(cell.fg, a.foreground, colours))
        report(row, column, "foreground");
      if (with_blink && colour_shows && cell.blink != a.blink) report(row, column, "blink");
    }
  }
  if (vt.cursor() != frame.cursor)
    problems << "\n  cursor at " << vt.cursor().column << "," << vt.cursor().row;
  return problems.str();
}

const Colours both_modes[] = {Colours::xterm256, Colours::ansi16};
const char* name_of(Colours colours) {
  return colours == Colours::xterm256 ? "256-colour" : "16-colour";
}

TEST(GreedyEncoder, ItsBytesDrawEveryTourFrame) {
  for (const Colours colours : both_modes) {
    SCOPED_TRACE(name_of(colours));
    VtermScreen vt(screen_rows, screen_columns);
    GreedyEncoder bound(colours);
    int scrolls = 0;
    for (std::size_t i = 0; i < tour_frames().size(); ++i) {
      vt.feed(bound.next(tour_frames()[i]));
      scrolls += bound.last_scrolled() ? 1 : 0;
      const std::string problems = visible_differences(vt, tour_frames()[i], colours);
      ASSERT_TRUE(problems.empty()) << "frame " << i << problems;
    }
    // The articles are read line by line: the shift path must have been taken and checked.
    EXPECT_GT(scrolls, 0);
  }
}

TEST(GreedyEncoder, AnUnchangedFrameCostsNothingAndAMovedCursorOnlyAMove) {
  const Frame& frame = tour_frames().at(60);
  GreedyEncoder bound(Colours::xterm256);
  bound.next(frame);
  EXPECT_EQ(bound.next(frame), "");
  Frame moved = frame;
  moved.cursor = Cursor{frame.cursor.column == 1 ? 2 : 1, frame.cursor.row};
  const std::string bytes = bound.next(moved);
  EXPECT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find('m'), std::string::npos) << "no SGR for a cursor move";
  EXPECT_LE(bytes.size(), 8u) << "CUP to any cell is at most 8 bytes";
}

TEST(GreedyEncoder, ALineOfArticleScrollCostsAboutALine) {
  // Rows 8-22 filled with distinct text, then the same text one line further on.
  const auto text_frame = [](int first_line) {
    Frame frame;
    for (int row = 1; row <= screen_rows; ++row) {
      for (int column = 1; column <= screen_columns; ++column) {
        const int line = row >= 8 && row <= 22 ? first_line + row : 1000 + row;
        frame.cells[cell_offset(column, row)] =
            static_cast<std::uint8_t>('!' + (line * 7 + column) % 90);
        frame.cells[cell_offset(column, row) + 1] = 0x17;
      }
    }
    return frame;
  };
  VtermScreen vt(screen_rows, screen_columns);
  GreedyEncoder bound(Colours::xterm256);
  vt.feed(bound.next(text_frame(0)));
  const Frame scrolled = text_frame(1);
  const std::string bytes = bound.next(scrolled);
  vt.feed(bytes);
  EXPECT_TRUE(bound.last_scrolled());
  // One new line of 80 one-byte glyphs, the region, the shift and a move or two.
  EXPECT_LE(bytes.size(), 80u + 30u);
  EXPECT_EQ(visible_differences(vt, scrolled, Colours::xterm256), "");
}

// Our renderer on the real tour, as on each kind of terminal it tells apart: the scrolled-in
// blanks of an article and the pictures' long runs are drawn here as nowhere else.
TEST(OurRenderer, DrawsEveryTourFrame) {
  struct Case {
    const char* name;
    ColourMode mode;
    bool repeat_and_erase;
    bool scroll_by_count;
    bool background_colour_erase;
  };
  const Case cases[] = {
      {"256-colour", ColourMode::xterm256, false, true, true},
      {"16-colour, tmux or xterm", ColourMode::ansi16, true, true, true},
      {"16-colour, Linux console", ColourMode::ansi16, false, false, true},
      {"256-colour, GNU screen", ColourMode::xterm256, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions options{c.mode, c.repeat_and_erase, true};
    options.scroll_by_count = c.scroll_by_count;
    options.background_colour_erase = c.background_colour_erase;
    Renderer renderer(options);
    renderer.set_terminal_size(screen_columns, screen_rows);
    VtermScreen vt(screen_rows, screen_columns);
    const Colours colours = c.mode == ColourMode::xterm256 ? Colours::xterm256 : Colours::ansi16;
    for (std::size_t i = 0; i < tour_frames().size(); ++i) {
      vt.feed(renderer.render(tour_frames()[i]));
      const std::string problems = visible_differences(vt, tour_frames()[i], colours);
      ASSERT_TRUE(problems.empty()) << "frame " << i << problems;
    }
  }
}

// Each peer replays the tour on a pseudo-terminal of its own; what arrives on the far side
// must draw every frame, or its byte counts would be for other screens than ours.
TEST(Peers, TheirBytesDrawEveryTourFrame) {
  for (const Peer peer : all_peers) {
    for (const Colours colours : both_modes) {
      if (!draws_in(peer, colours)) continue;
      SCOPED_TRACE(std::string(name_of(peer)) + ", " + name_of(colours));
      const std::vector<std::string> bytes = peer_frame_streams(peer, tour_frames(), colours);
      ASSERT_EQ(bytes.size(), tour_frames().size() + 1);
      VtermScreen vt(screen_rows, screen_columns);
      vt.feed(bytes[0]);
      for (std::size_t i = 0; i < tour_frames().size(); ++i) {
        vt.feed(bytes[i + 1]);
        const std::string problems =
            visible_differences(vt, tour_frames()[i], colours, shows_blink(peer));
        ASSERT_TRUE(problems.empty()) << "frame " << i << problems;
      }
    }
  }
}

TEST(PtySink, SplitsFramesAtTheMarksAndLosesNoByte) {
  PtySink sink(true);
  const std::string big(300000, 'x');  // far more than a pseudo-terminal buffers
  sink.write_all("abc", 3);
  sink.mark_frame();
  sink.mark_frame();
  sink.write_all(big.data(), big.size());
  sink.mark_frame();
  EXPECT_EQ(sink.take_frames(), (std::vector<std::size_t>{3, 0, big.size()}));
  ASSERT_EQ(sink.taken_bytes().size(), 3u);
  EXPECT_EQ(sink.taken_bytes()[0], "abc");
  EXPECT_EQ(sink.taken_bytes()[2], big);
  EXPECT_EQ(sink.total_bytes(), 3 + big.size());
}

TEST(Summary, MedianAndP99AreNearestRank) {
  std::vector<std::size_t> hundred(100);
  std::iota(hundred.begin(), hundred.end(), 1);
  struct Case {
    const char* name;
    std::vector<std::size_t> bytes;
    SeriesSummary expected;
  };
  const Case cases[] = {
      {"empty", {}, {0, 0, 0, 0}},
      {"one", {7}, {7, 7, 7, 7}},
      {"unsorted", {5, 1, 3}, {9, 3, 5, 5}},
      {"1 to 100", hundred, {5050, 50, 99, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SeriesSummary s = summarise(c.bytes);
    EXPECT_EQ(s.total, c.expected.total);
    EXPECT_EQ(s.median, c.expected.median);
    EXPECT_EQ(s.p99, c.expected.p99);
    EXPECT_EQ(s.max, c.expected.max);
  }
}

TEST(FrameExcess, CountsFramesOverTheLimitAndNamesTheWorst) {
  const FrameExcess e = frames_over({100, 106, 300, 0, 5}, {100, 100, 100, 0, 0}, 1.05);
  EXPECT_EQ(e.frames_over, 3u);  // 1.06x, 3x, and bytes where the reference sent none
  EXPECT_EQ(e.worst_frame, 4u);
}

}  // namespace
}  // namespace gq::bench
