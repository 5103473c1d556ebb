// The benchmark's own parts checked against a real terminal emulator (libvterm): the lower
// bound's bytes and every peer's bytes must draw every tour frame, or the figures they give
// would compare unlike with unlike.

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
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
    options.line_feed_moves_down = true;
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

// Every encoder the benchmark knows, frame by frame, in one colour mode: ours as it runs on
// each kind of terminal it tells apart, the greedy reference and each peer.
struct EncoderStreams {
  std::string name;
  std::vector<std::string> frames;  // one entry per tour frame
};

std::vector<EncoderStreams> encoders_of(Colours colours) {
  const ColourMode mode = colours == Colours::xterm256 ? ColourMode::xterm256
                          : colours == Colours::ansi16 ? ColourMode::ansi16
                                                       : ColourMode::truecolor;
  struct Setup {
    const char* name;
    bool repeat_and_erase;
    bool erase_characters;
    bool scroll_by_count;
    bool background_colour_erase;
  };
  const Setup setups[] = {
      {"ours, xterm-256color", false, true, true, true},
      {"ours, tmux or xterm", true, true, true, true},
      {"ours, Linux console", false, true, false, true},
      {"ours, GNU screen", false, true, true, false},
      {"ours, unknown terminal", false, false, true, true},
  };
  std::vector<EncoderStreams> encoders;
  for (const Setup& setup : setups) {
    RenderOptions options{mode, setup.repeat_and_erase, true};
    options.erase_characters = setup.erase_characters;
    options.scroll_by_count = setup.scroll_by_count;
    options.background_colour_erase = setup.background_colour_erase;
    // Every setup as the terminal device makes it, but one without line feeds as moves.
    options.line_feed_moves_down = setup.erase_characters;
    Renderer renderer(options);
    renderer.set_terminal_size(screen_columns, screen_rows);
    EncoderStreams e{setup.name, {}};
    for (const Frame& frame : tour_frames()) e.frames.push_back(renderer.render(frame));
    encoders.push_back(std::move(e));
  }
  if (colours != Colours::truecolor) {
    GreedyEncoder greedy(colours);
    EncoderStreams e{"greedy reference", {}};
    for (const Frame& frame : tour_frames()) e.frames.push_back(greedy.next(frame));
    encoders.push_back(std::move(e));
  }
  for (const Peer peer : all_peers) {
    if (!draws_in(peer, colours)) continue;
    std::vector<std::string> bytes = peer_frame_streams(peer, tour_frames(), colours);
    bytes.erase(bytes.begin());  // taking over the terminal is not a frame
    encoders.push_back({std::string(name_of(peer)), std::move(bytes)});
  }
  return encoders;
}

const std::vector<EncoderStreams>& every_encoder(Colours colours) {
  static std::map<Colours, std::vector<EncoderStreams>> made;
  auto found = made.find(colours);
  if (found == made.end()) found = made.emplace(colours, encoders_of(colours)).first;
  return found->second;
}

// The sequences the lower bound's model allows, one at a time; empty when `bytes` holds
// something else (then the bound would say nothing about that encoder).
std::string outside_the_model(const std::string& bytes, bool& insert_mode) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c == '\r' || c == '\n' || c == '\b' || c == '\t' || c >= 0x20) {
      ++at;  // printing (UTF-8) and the one-byte moves
      continue;
    }
    if (c != 0x1B || at + 1 >= bytes.size()) return "control byte " + std::to_string(c);
    const char kind = bytes[at + 1];
    if (std::string_view("78MDE").find(kind) != std::string_view::npos) {
      at += 2;
      continue;
    }
    if (kind == '(' && at + 2 < bytes.size() && bytes[at + 2] == 'B') {
      at += 3;  // G0 as ASCII
      continue;
    }
    if (kind != '[') return "ESC " + std::string(1, kind);
    std::size_t end = at + 2;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x30 &&
           static_cast<unsigned char>(bytes[end]) <= 0x3F) {
      ++end;
    }
    if (end >= bytes.size()) return "unfinished CSI";
    const std::string parameters = bytes.substr(at + 2, end - at - 2);
    const char final_byte = bytes[end];
    const std::string sequence = bytes.substr(at, end + 1 - at);
    at = end + 1;
    if (std::string_view("HfABCDEFGdmKJXbrSTLM@P").find(final_byte) != std::string_view::npos &&
        parameters.find('?') == std::string::npos) {
      continue;
    }
    if (final_byte == 'h' || final_byte == 'l') {
      const bool set = final_byte == 'h';
      if (parameters == "4") {
        insert_mode = set;
        continue;
      }
      // Cursor blinking and visibility, autowrap, synchronized output: no cell changes.
      if (parameters == "?12" || parameters == "?25" || parameters == "?7" ||
          parameters == "?2026") {
        continue;
      }
    }
    return "CSI " + sequence.substr(2);
  }
  return "";
}

TEST(LowerBound, EveryEncoderSendsOnlyWhatItsModelKnows) {
  for (const Colours colours : {Colours::xterm256, Colours::ansi16}) {
    for (const EncoderStreams& encoder : every_encoder(colours)) {
      SCOPED_TRACE(encoder.name + ", " + name_of(colours));
      bool insert_mode = false;
      for (std::size_t i = 0; i < encoder.frames.size(); ++i) {
        const std::string outside = outside_the_model(encoder.frames[i], insert_mode);
        ASSERT_EQ(outside, "") << "frame " << i;
        // The model starts every frame in replace mode.
        ASSERT_FALSE(insert_mode) << "frame " << i << " ends in insert mode";
      }
    }
  }
}

// Bytes that any encoder sends for frames, less what selects synchronized output (which
// only some send): the bound must hold without them.
std::size_t bytes_without_brackets(const std::string& bytes) {
  std::size_t brackets = 0;
  for (const std::string_view bracket : {"\033[?2026h", "\033[?2026l"}) {
    for (std::size_t at = bytes.find(bracket); at != std::string::npos;
         at = bytes.find(bracket, at + 1)) {
      brackets += bracket.size();
    }
  }
  return bytes.size() - brackets;
}

TEST(LowerBound, NoEncoderSendsLessOnAnyTourFrame) {
  for (const Colours colours : {Colours::xterm256, Colours::ansi16, Colours::truecolor}) {
    SCOPED_TRACE(name_of(colours));
    const std::vector<std::size_t> bound = lower_bound_frame_bytes(tour_frames(), colours);
    for (const EncoderStreams& encoder : every_encoder(colours)) {
      SCOPED_TRACE(encoder.name);
      ASSERT_EQ(encoder.frames.size(), bound.size());
      std::size_t total = 0;
      for (std::size_t i = 0; i < bound.size(); ++i) {
        const std::size_t sent = bytes_without_brackets(encoder.frames[i]);
        ASSERT_GE(sent, bound[i]) << "frame " << i;
        total += sent;
      }
      // Not merely frame by frame: no encoder comes near it over the tour.
      EXPECT_GT(total, summarise(bound).total);
    }
  }
}

// Frames made by hand, against a page of text: what the bound must at least say about them.
TEST(LowerBound, CountsWhatEveryEncoderMustSend) {
  Frame page;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      page.cells[cell_offset(column, row)] =
          static_cast<std::uint8_t>(row < 20 ? 'a' + column % 20 : ' ');
      page.cells[cell_offset(column, row) + 1] = 0x17;
    }
  }
  page.cursor = Cursor{10, 25};
  const auto with = [&](auto change) {
    Frame frame = page;
    change(frame);
    return frame;
  };
  struct Case {
    const char* name;
    Frame frame;
    std::size_t at_least;
    std::size_t at_most;
  };
  // The cursor stands in row 25: reaching a row above and coming back costs at least the
  // cheapest moves there and back, one of them a DECRC's 2 bytes.
  const Case cases[] = {
      {"the same page", page, 0, 0},
      {"the cursor one cell left", with([](Frame& f) {
         f.cursor = Cursor{9, 25};
       }),
       1, 1},
      {"the cursor far away", with([](Frame& f) {
         f.cursor = Cursor{40, 3};
       }),
       2, 2},
      // A letter of the page in row 5: VPA there (4), the letter, DECRC back (2).
      {"one letter changed", with([](Frame& f) { f.cells[cell_offset(30, 5)] = 'c'; }), 7, 7},
      // Three-byte glyphs no row has, all across a blank row: half a REP (the other half
      // may lie in the row it wrapped from), DECRC up there (2) and two rows down (2).
      {"a new row of boxes", with([](Frame& f) {
         for (int column = 1; column <= screen_columns; ++column)
           f.cells[cell_offset(column, 22)] = 0xC4;
       }),
       6, 7},
      {"a new row of letters", with([](Frame& f) {
         for (int column = 1; column <= screen_columns; ++column)
           f.cells[cell_offset(column, 22)] = static_cast<std::uint8_t>('A' + column % 26);
       }),
       84, 85},
      // Three foregrounds no cell had: the pen and the saved pen may hold two of them; three
      // letters, two changes of pen, one colour named (7), up to row 3 and back (6).
      {"letters in three new colours", with([](Frame& f) {
         for (int k = 0; k < 3; ++k)
           f.cells[cell_offset(1 + k, 3) + 1] = static_cast<std::uint8_t>(0x1A + k);
       }),
       17, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LowerBound bound(Colours::xterm256);
    bound.next(page);
    const std::size_t bytes = bound.next(c.frame);
    EXPECT_GE(bytes, c.at_least);
    EXPECT_LE(bytes, c.at_most);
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
