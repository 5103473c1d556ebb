/*
 * Drives the selection menu with scripted keys and checks where its bar ends up. For the
 * two-column menu the keys go through run_selection_menu, and the frame of the device's last wait
 * is compared with the main-menu picture to find the label drawn over it. A second test makes one
 * bar move directly, without that run, and checks colours, cursor and stored rows. The last test
 * exercises the label table alone, at its limits and just past them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/script_device.h"
#include "content/content.h"
#include "menu/menu.h"
#include "support/screen_query.h"

namespace gq {
namespace {

// Two digits keep items 1 to 30 at seven characters, the width written_label reads back (column to
// column + 6).
std::string item_label(int item) {
  char text[16];
  std::snprintf(text, sizeof text, "item %02d", item);
  return text;
}

struct BarPosition {
  int column = 0;
  int row = 0;
  std::string label;
  friend bool operator==(const BarPosition&, const BarPosition&) = default;
};
std::ostream& operator<<(std::ostream& out, const BarPosition& p) {
  return out << "(" << p.column << "," << p.row << ") '" << p.label << "'";
}

// Where a label was written over the main-menu picture: the first cell that differs from it.
BarPosition written_label(const Frame& frame) {
  const ScreenImage& picture = screen_images[picture::main_menu].image;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const std::size_t at = cell_offset(column, row);
      // A cell is a character byte followed by an attribute byte. Comparing both finds the label
      // even where its first character equals the picture's and only the colour differs.
      if (frame.cells[at] != picture[at] || frame.cells[at + 1] != picture[at + 1]) {
        return {column, row, test::text_at(frame, row, column, column + 6)};
      }
    }
  }
  // The frame equals the picture: row and column 0 lie outside the 1-based screen, so this result
  // matches no expected position.
  return {};
}

// A menu of 30 items from row 1, which the engine lays out in two menu columns: items 1-24
// in column 10, items 25-30 in column 23.
BarPosition after_keys(const std::vector<PcKey>& keys) {
  ScriptDevice device;
  device.type(keys);
  // Ctrl+C comes after the keys under test, so the last wait recorded shows the menu once all of
  // them have acted.
  device.type({keys::ctrl_c});
  TextConsole console(device);
  Magazine magazine{console};
  magazine.menu.params = MenuParams{.current_row = 1, .top_row = 1, .bottom_row = 30,
                                    .label_column = 10, .bar_background = 4,
                                    .bar_foreground = 14, .item_background = 4,
                                    .item_foreground = 14};
  for (int item = 1; item <= 30; ++item) magazine.menu.labels.store(item, item_label(item));
  run_selection_menu(magazine);
  return written_label(device.waits().back().frame);
}

std::vector<PcKey> repeat(PcKey key, int times) { return std::vector<PcKey>(static_cast<std::size_t>(times), key); }
std::vector<PcKey> operator+(std::vector<PcKey> a, const std::vector<PcKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SelectionEngine, TwoColumnMenuMovesAcrossColumns) {
  struct Case { const char* name; std::vector<PcKey> keys; BarPosition expected; };
  // Sideways moves change the item by 24, the height of a menu column: right from 3 gives 27 on
  // the same row, while right from 10 would need item 34, past the last one, so the bar stays.
  const std::vector<Case> cases = {
      {"starts on item 1", {}, {10, 1, "item 01"}},
      {"down from 24 to 25", repeat(keys::down, 24), {23, 1, "item 25"}},
      {"down from 30 wraps to 1", repeat(keys::down, 30), {10, 1, "item 01"}},
      {"up from 1 wraps to 30", {keys::up}, {23, 6, "item 30"}},
      {"up from 25 to 24", repeat(keys::up, 7), {10, 24, "item 24"}},
      {"right from 3 to 27", repeat(keys::down, 2) + std::vector{keys::right}, {23, 3, "item 27"}},
      {"right from 10 stays", repeat(keys::down, 9) + std::vector{keys::right}, {10, 10, "item 10"}},
      {"left from 27 to 3", repeat(keys::down, 2) + std::vector{keys::right, keys::left},
       {10, 3, "item 03"}},
      {"left in the first column stays", repeat(keys::down, 4) + std::vector{keys::left},
       {10, 5, "item 05"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(after_keys(c.keys), c.expected);
  }
}

TEST(SelectionEngine, AMoveWritesTheNewLabelThenThePreviousOneInItemColours) {
  ScriptDevice device;
  TextConsole console(device);
  Magazine magazine{console};
  rearm_main_menu(magazine);
  magazine.menu.paging = MenuPaging{.first_column = 55, .last_column = 55};
  show_screen_image(console, picture::main_menu);
  // Foreground 15 on background 7 makes attribute 0x7F, the bar colours expected on row 20 after
  // the move.
  console.set_foreground(15);
  console.set_background(7);
  move_bar_down(magazine);
  const Frame frame = console.frame();
  EXPECT_TRUE(test::span_has_attr(frame, 20, 55, 68, 0x7F));  // new position, bar colours
  EXPECT_TRUE(test::span_has_attr(frame, 19, 55, 68, 0x70));  // previous one, item colours
  EXPECT_EQ(frame.cursor, (Cursor{68, 19}));                  // backspace onto its last cell
  EXPECT_EQ(console.text_attribute(), 0x70);                 // item colours stay in force
  EXPECT_EQ(magazine.menu.params.current_row, 20);
  EXPECT_EQ(magazine.menu.paging.prev_row, 19);
}

// Valid indices run from 1 to 144. Labels 1 and 144 are read after the stores to 0 and 145, so a
// stray write into either neighbour would show.
TEST(RowLabels, CutsAt22AndIgnoresIndicesOutsideTheTable) {
  RowLabels labels;
  labels.store(1, "abcdefghijklmnopqrstuvwxyz");
  labels.store(144, "last");
  labels.store(0, "zero");
  labels.store(145, "past");
  EXPECT_EQ(labels.at(1), "abcdefghijklmnopqrstuv");
  EXPECT_EQ(labels.at(144), "last");
  EXPECT_EQ(labels.at(0), "");
  EXPECT_EQ(labels.at(145), "");
  EXPECT_EQ(labels.at(2), "");
}

}  // namespace
}  // namespace gq
