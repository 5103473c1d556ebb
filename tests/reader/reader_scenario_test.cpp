// The reader as the whole program shows it: every row of the review list opened, scrolled
// through every position and closed again.

#include <gtest/gtest.h>

#include <map>

#include "app/magazine.h"
#include "reader/reader_internal.h"
#include "reader_test_support.h"
#include "support/probe_device.h"

namespace gq {
namespace {

using test::article_line;
using test::attr_at;
using test::char_at;
using test::positions;
using test::text_at;

constexpr std::uint8_t marker_attr = 0x18;  // dark grey on blue
constexpr std::uint8_t window_attr = 0x17;  // light grey on blue
constexpr std::uint8_t grey_attr = 0x07;
constexpr std::uint8_t white_attr = 0x0F;
const std::string separator_line(80, '\xC4');

// Marker row (1-15) at position n of M: 15 (n + 1) / M rounded down, never 0.
int expected_marker(int n, int m) { return std::max(1, 15 * (n + 1) / m); }

// Marker rows by position, as worked out by hand for some lengths.
const std::map<int, std::vector<int>>& listed_markers() {
  static const std::map<int, std::vector<int>> lists = {
      {1840, {15}},
      {2000, {5, 10, 15}},
      {2400, {1, 3, 5, 7, 9, 11, 13, 15}},
      {3440, {1, 1, 2, 2, 3, 4, 5, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 12, 13, 14, 15}},
      {4480, {1, 1, 1, 1, 2, 2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,
              7, 8, 8, 9, 9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 14, 14, 15}},
  };
  return lists;
}

// Rows 8-22 at position n: fifteen body lines (after the seven-line head of a review), the
// marker in column 3 with the cursor on it.
void expect_viewport(const Frame& frame, int row, int n) {
  const int skip = row == test::closing_row ? 0 : test::review_head_lines;
  const int marker = 7 + expected_marker(n, positions(row));
  for (int k = 0; k < 15; ++k) {
    std::string expected = article_line(row, skip + n + k + 1);
    if (8 + k == marker) expected[2] = '\xDB';
    EXPECT_EQ(text_at(frame, 8 + k), expected) << "screen row " << 8 + k << ", position " << n;
  }
  EXPECT_EQ(test::marker_screen_row(frame), marker) << "position " << n;
  EXPECT_EQ(attr_at(frame, 3, marker), marker_attr);
  EXPECT_EQ(frame.cursor, (Cursor{3, marker}));
}

void expect_cell(const Frame& frame, const Frame& expected, int column, int row) {
  EXPECT_EQ(char_at(frame, column, row), char_at(expected, column, row)) << column << "," << row;
  EXPECT_EQ(attr_at(frame, column, row), attr_at(expected, column, row)) << column << "," << row;
}

// The page as first drawn. A review: blank rows 1 and 25, the stored head with white labels,
// white separators. The closing article: the list's screen around the window and grey
// separators. Either way the blue window on columns 3-77 of rows 8-22.
void expect_first_screen(const Frame& frame, const Frame& list, int row) {
  const bool review = row != test::closing_row;
  for (int r : {1, 2, 3, 4, 5, 6, 24, 25}) {
    for (int column = 1; column <= 80; ++column) {
      if (!review) {
        expect_cell(frame, list, column, r);
      } else if (r == 1 || r == 25) {
        EXPECT_EQ(char_at(frame, column, r), ' ') << column << "," << r;
        EXPECT_EQ(attr_at(frame, column, r), grey_attr) << column << "," << r;
      } else {
        EXPECT_EQ(attr_at(frame, column, r), test::in_label(column, r) ? white_attr : grey_attr)
            << column << "," << r;
      }
    }
    if (review && r != 1 && r != 25) {
      EXPECT_EQ(text_at(frame, r), test::painted_head_row(row, r));
    }
  }
  for (int r : {7, 23}) {
    EXPECT_EQ(text_at(frame, r), separator_line) << "row " << r;
    EXPECT_TRUE(test::span_has_attr(frame, r, 1, 80, review ? white_attr : grey_attr))
        << "row " << r;
  }
  const int marker = test::marker_screen_row(frame);
  for (int r = 8; r <= 22; ++r) {
    for (int column = 1; column <= 80; ++column) {
      const bool window = column >= 3 && column <= 77;
      if (window) {
        const std::uint8_t attr = column == 3 && r == marker ? marker_attr : window_attr;
        EXPECT_EQ(attr_at(frame, column, r), attr) << column << "," << r;
      } else if (review) {
        EXPECT_EQ(attr_at(frame, column, r), grey_attr) << column << "," << r;
      } else {
        EXPECT_EQ(attr_at(frame, column, r), attr_at(list, column, r)) << column << "," << r;
      }
    }
  }
  expect_viewport(frame, row, 0);
}

struct Step {
  PcKey key;
  int position;  // where the view stands after the key
};

// A walk through the reader's keys, with the position each key must leave: refusals at both
// ends, every position on the way down, and keys that do nothing.
std::vector<Step> walk(int m) {
  std::vector<Step> steps = {
      {keys::up, 0},
      {keys::page_up, 0},
      {keys::page_down, m > 10 ? 10 : 0},  // exactly ten lines, or not at all
      {keys::home, 0},
  };
  for (int n = 1; n < m; ++n) {
    steps.push_back({keys::down, n});
    // Paging moves ten lines or nothing: refused nine lines below the top and ten above the
    // deepest position, taken ten lines below the top.
    if (n == 9) steps.push_back({keys::page_up, 9});
    if (n == m - 10) steps.push_back({keys::page_down, n});
    if (n == 10) steps.insert(steps.end(), {{keys::page_up, 0}, {keys::page_down, 10}});
  }
  const int deepest = m - 1;
  for (const Step& s : std::vector<Step>{
           {keys::down, deepest},
           {keys::page_down, deepest},
           {keys::page_up, deepest >= 10 ? deepest - 10 : deepest},
           {keys::end, deepest},
           // A plain byte equal to a scan code is still a plain key; function keys and other
           // extended keys are unbound.
           {plain_key('x'), deepest},
           {plain_key('H'), deepest},  // 72, Up's scan code
           {plain_key('G'), deepest},  // 71, Home's
           {plain_key('I'), deepest},  // 73, Page Up's
           {keys::f1, deepest},
           {extended_key(68), deepest},  // F10
           {keys::left, deepest},
           {keys::right, deepest},
           {extended_key(82), deepest},  // Insert
           {keys::home, 0},
           {keys::end, deepest},  // left deep down: the next opening must start at the top
       }) {
    steps.push_back(s);
  }
  return steps;
}

TEST(Reader, EveryListRowOpensScrollsThroughEachPositionAndCloses) {
  for (int row = test::first_list_row; row <= test::last_list_row; ++row) {
    SCOPED_TRACE(testing::Message() << "list row " << row);
    const int m = positions(row);
    const std::vector<Step> steps = walk(m);
    std::vector<PcKey> reader_keys;
    for (const Step& s : steps) reader_keys.push_back(s.key);
    // Escape back to the list, Enter opens the same row again, then the scan code 27 leaves.
    reader_keys.insert(reader_keys.end(), {keys::escape, keys::enter, extended_key(27)});

    const std::size_t base = test::first_reader_wait(row);
    const auto run = test::run_program(test::open_row(row, reader_keys));
    ASSERT_EQ(run.wait_count(), base + steps.size() + 4);
    const Frame& first = run.wait(base);
    ASSERT_TRUE(test::shows_review_list(run.wait(base - 1), row));
    expect_first_screen(first, run.wait(base - 1), row);

    // A review's last line never shows: the deepest view ends on the line before it. The
    // closing article's ends on its line 48, store line 582. Column 3 holds the marker there.
    const int deepest_bottom_line = row == test::closing_row ? 48 : test::article_lines(row) - 1;
    if (m == 1) {
      EXPECT_EQ(text_at(first, 22, 4), article_line(row, deepest_bottom_line).substr(3));
    }

    std::vector<int> markers = {test::marker_screen_row(first) - 7};
    int position = 0;
    for (std::size_t j = 0; j < steps.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "step " << j << ", key " << int{steps[j].key.character}
                                      << "/" << int{steps[j].key.scan_code});
      const Frame& before = run.wait(base + j);
      const Frame& after = run.wait(base + j + 1);
      if (steps[j].position == position) {
        EXPECT_TRUE(after == before) << "nothing changes";
        continue;
      }
      position = steps[j].position;
      expect_viewport(after, row, position);
      for (int r : {1, 2, 3, 4, 5, 6, 7, 23, 24, 25}) {
        EXPECT_EQ(text_at(after, r), text_at(first, r)) << "the frame stays, row " << r;
      }
      if (steps[j].key == keys::down) markers.push_back(test::marker_screen_row(after) - 7);
      if (position == m - 1) {
        EXPECT_EQ(text_at(after, 22, 4), article_line(row, deepest_bottom_line).substr(3));
      }
    }

    std::vector<int> by_formula;
    for (int n = 0; n < m; ++n) by_formula.push_back(expected_marker(n, m));
    EXPECT_EQ(markers, by_formula);
    const auto listed = listed_markers().find(test::entry_for(row).length);
    if (listed != listed_markers().end()) {
      EXPECT_EQ(markers, listed->second);
    }

    const std::size_t back = base + steps.size() + 1;
    EXPECT_TRUE(test::shows_review_list(run.wait(back), row)) << "Escape returns to the list";
    EXPECT_TRUE(run.wait(back + 1) == first) << "opened again, the same first screen";
    EXPECT_TRUE(test::shows_review_list(run.wait(back + 2), row)) << "scan code 27 leaves too";
  }
}

TEST(Reader, RefusedMovesDrawNothingWhileHomeAndEndAlwaysRedraw) {
  for (int row = test::first_list_row; row <= test::last_list_row; ++row) {
    SCOPED_TRACE(testing::Message() << "list row " << row);
    const bool scrolls = positions(row) > 1;
    struct Probe {
      PcKey key;
      bool redraws;
    };
    const std::vector<Probe> probes = {
        {keys::up, false},         {keys::page_up, false},   {keys::home, true},
        {keys::home, true},        {keys::end, true},        {keys::end, true},
        {keys::down, false},       {keys::page_down, false}, {keys::up, scrolls},
        {keys::down, scrolls},     {plain_key('x'), false},  {keys::f1, false},
        {extended_key(68), false}, {keys::right, false},     {keys::home, true},
        {keys::down, scrolls},
    };
    test::ProbeDevice device;
    TextConsole console(device);
    // Column 1 of row 8 is outside the window but inside every redraw.
    device.poison_after_each_key(console, 1, 8, '#');
    for (const Probe& probe : probes) device.script.type({probe.key});
    device.script.type({keys::escape});
    ReaderState reader;
    std::uint8_t section_key = 0;
    open_article(console, reader, section_key, row);

    const auto& waits = device.script.waits();
    ASSERT_EQ(waits.size(), probes.size() + 1);
    for (std::size_t j = 0; j < probes.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "probe " << j);
      const bool redrawn = char_at(waits[j + 1].frame, 1, 8) != '#';
      EXPECT_EQ(redrawn, probes[j].redraws);
    }
    EXPECT_EQ(section_key, 27);
    EXPECT_EQ(console.active_window(), (Window{1, 1, 80, 25}));
  }
}

TEST(Reader, SeparatorsGrowFromOppositeEndsInEightyStepsOf5ms) {
  const std::size_t intro_delays = test::run_program({keys::space}).device.delays_ms().size();
  for (int row : {5, test::closing_row}) {
    SCOPED_TRACE(testing::Message() << "list row " << row);
    test::ProbeDevice device;
    device.script.type(test::open_row(row));
    run_magazine(device);
    const std::vector<int>& delays = device.script.delays_ms();
    ASSERT_EQ(delays.size(), intro_delays + 80);
    EXPECT_EQ(
        std::vector<int>(delays.begin() + static_cast<std::ptrdiff_t>(intro_delays), delays.end()),
        std::vector<int>(80, 5));

    const bool review = row != test::closing_row;
    const Frame& list = device.script.waits().at(device.script.waits().size() - 2).frame;
    ASSERT_TRUE(test::shows_review_list(list, row));
    for (int step = 1; step <= 80; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      const Frame& frame =
          device.delay_frames().at(intro_delays + static_cast<std::size_t>(step) - 1);
      for (int column = 1; column <= 80; ++column) {
        for (const auto& [r, drawn] :
             {std::pair{7, column <= step}, std::pair{23, column > 80 - step}}) {
          if (drawn) {
            ASSERT_EQ(char_at(frame, column, r), 0xC4) << column << "," << r;
            ASSERT_EQ(attr_at(frame, column, r), review ? white_attr : grey_attr)
                << column << "," << r;
          } else if (review) {
            ASSERT_EQ(char_at(frame, column, r), ' ') << column << "," << r;
          } else {
            ASSERT_EQ(char_at(frame, column, r), char_at(list, column, r)) << column << "," << r;
            ASSERT_EQ(attr_at(frame, column, r), attr_at(list, column, r)) << column << "," << r;
          }
        }
      }
    }
  }
}

TEST(Reader, KeysTypedDuringTheAnimationWaitUntilThePageIsDrawn) {
  const int row = 5;
  const auto plain = test::run_program(test::open_row(row));
  const std::size_t base = plain.wait_count() - 1;
  const std::int64_t drawn_ms = plain.device.waits().at(base).at_ms;  // the animation's end
  const std::int64_t start_ms = drawn_ms - 400;
  struct Case {
    const char* name;
    std::vector<PcKey> keys;
    int moved;  // Downs among them that act once the page is drawn
  };
  const std::vector<Case> cases = {
      {"escape", {keys::escape}, 0},
      {"down then escape", {keys::down, keys::escape}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProgramRun run;
    run.device.type(test::open_row(row));
    std::int64_t at_ms = start_ms + 100;
    for (const PcKey key : c.keys) {
      run.device.type_at(at_ms, key);
      at_ms += 100;
    }
    run.exit_code = run_magazine(run.device);
    ASSERT_EQ(run.wait_count(), base + 2 + static_cast<std::size_t>(c.moved));
    EXPECT_EQ(run.device.delays_ms(), plain.device.delays_ms()) << "the animation ran whole";
    EXPECT_TRUE(run.wait(base) == plain.wait(base)) << "the first page, fully drawn";
    for (int n = 1; n <= c.moved; ++n) {
      expect_viewport(run.wait(base + static_cast<std::size_t>(n)), row, n);
    }
    EXPECT_TRUE(
        test::shows_review_list(run.wait(base + 1 + static_cast<std::size_t>(c.moved)), row));
  }
}

}  // namespace
}  // namespace gq
