/*
 * Runs the program on scripted keys to check what opens from the main menu and where the bar
 * stands on return. Most tests put a space before their keys to end the intro, then judge the
 * recorded waits: their frames, and the menu description each one carries for the device. One test
 * skips the program and writes labels straight onto a console, checking that the stored pictures
 * already hold the label text. When a script runs out before the program ends itself, the exit
 * code is 255.
 */
#include <gtest/gtest.h>

#include "content/content.h"
#include "support/program_run.h"
#include "support/screen_query.h"

namespace gq {
namespace {

using test::run_program;

std::vector<PcKey> script(std::vector<PcKey> keys) {
  keys.insert(keys.begin(), keys::space);  // ends the intro
  return keys;
}

// Gives the first row from 19 to 22 whose label cells, columns 55 to 68, are all in the bar
// colours, or 0 when none is.
int bar_row(const Frame& frame) {
  for (int row = 19; row <= 22; ++row) {
    if (test::span_has_attr(frame, row, 55, 68, 0x7F)) return row;
  }
  return 0;
}

TEST(Sections, PagesStayUntilEscapeAndTheBarComesBackOnTheirRow) {
  struct Case { const char* name; std::vector<PcKey> to_row; int picture; int row; };
  // Credits needs a single key because up from the first row, 19, wraps to the last, 22.
  const std::vector<Case> cases = {
      {"introduction", {}, picture::introduction, 19},
      {"credits", {keys::up}, picture::credits, 22},
  };
  // Keys that must leave a page as it is; an extended key is read as two bytes.
  const std::vector<PcKey> ignored = {plain_key('a'), keys::enter, keys::space, keys::up,
                                      keys::down, keys::left, keys::right, keys::page_down,
                                      keys::ctrl_c};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PcKey> keys = c.to_row;
    keys.push_back(keys::enter);
    keys.insert(keys.end(), ignored.begin(), ignored.end());
    keys.push_back(keys::escape);
    const auto run = run_program(script(keys));
    // The comparison below covers the cursor as well as the cells, so a wait counts as the page's
    // only with the cursor in the bottom right corner.
    const Frame page{screen_images[static_cast<std::size_t>(c.picture)].image, Cursor{80, 25}};
    std::size_t page_waits = 0;
    for (const auto& wait : run.device.waits()) page_waits += wait.frame == page ? 1u : 0u;
    // The page waits once before every key: an extended key's second byte is already there.
    EXPECT_EQ(page_waits, 1u + ignored.size());
    // Escape has closed the page by now, so the last wait is the main menu's, with the script used
    // up.
    EXPECT_EQ(bar_row(run.last_wait()), c.row);
    EXPECT_EQ(run.exit_code, 255);  // Escape on a page never ends the program
  }
}

// One Escape must be enough to leave a list; if it took more, the last wait would still show the
// list and bar_row would not find the expected row.
TEST(Sections, ListsReturnToTheMainMenuAtOnceOnTheirRow) {
  struct Case { const char* name; std::vector<PcKey> keys; int row; const char* label; };
  const std::vector<Case> cases = {
      {"review list", {keys::down, keys::enter, keys::escape}, 20, " Ware Reviews "},
      {"board list", {keys::down, keys::down, keys::enter, keys::escape}, 21, " ZoK Releases "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = run_program(script(c.keys));
    EXPECT_EQ(bar_row(run.last_wait()), c.row);
    EXPECT_EQ(test::text_at(run.last_wait(), c.row, 55, 68), c.label);
  }
}

// Characters must match the picture everywhere, even under the label, so the text written has to
// be the text already drawn there. Only the attributes of the label's own cells may change.
TEST(Sections, ABackgroundWithItsBarLabelDiffersFromThePictureOnlyInTheLabelsAttributes) {
  struct Case { int picture; int row; int column; std::string_view label; std::uint8_t bar; };
  const std::vector<Case> cases = {
      {picture::main_menu, 20, 55, " Ware Reviews ", 0x7F},
      {picture::review_list, 21, 30, review_titles[16], 0x1F},
      {picture::board_list, 22, 46, board_names[4], 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    ScriptDevice device;
    TextConsole console(device);
    show_screen_image(console, c.picture);
    // The low four bits are the foreground and the bits above them the background: 0x1F gives 15
    // on 1.
    console.set_foreground(c.bar & 0x0F);
    console.set_background(c.bar >> 4);
    console.move_cursor(c.column, c.row);
    console.write_text(c.label);
    const ScreenImage& picture = screen_images[static_cast<std::size_t>(c.picture)].image;
    // The last cell is inclusive: 14 characters from column 55 end at 68.
    const int last_column = c.column + static_cast<int>(c.label.size()) - 1;
    for (int row = 1; row <= screen_rows; ++row) {
      for (int column = 1; column <= screen_columns; ++column) {
        const std::size_t at = cell_offset(column, row);
        ASSERT_EQ(console.screen_buffer()[at], picture[at]) << column << "," << row;
        const bool in_label = row == c.row && column >= c.column && column <= last_column;
        if (in_label) {
          EXPECT_EQ(console.screen_buffer()[at + 1], c.bar);
        } else {
          ASSERT_EQ(console.screen_buffer()[at + 1], picture[at + 1]) << column << "," << row;
        }
      }
    }
  }
}

// Each menu says where its items are and which the bar is on (a web page taps and reads them
// out by this); nothing else that waits for a key claims a menu.
TEST(Sections, EachMenuTellsTheDeviceItsItemsAndTheBar) {
  struct Case {
    const char* name;
    std::vector<PcKey> keys;
    std::optional<MenuView> menu;
  };
  // The bar row follows from the keys: two downs from the review list's first row, 5, give 7. A
  // label width of 0 in this table means that no exact width is expected.
  const std::vector<Case> cases = {
      {"main menu", {}, MenuView{19, 22, 55, 14, 19}},
      {"main menu, bar on the credits", {keys::up}, MenuView{19, 22, 55, 14, 22}},
      {"review list, third review", {keys::down, keys::enter, keys::down, keys::down},
       MenuView{5, 22, 30, 0, 7}},
      {"a review", {keys::down, keys::enter, keys::enter}, std::nullopt},
      {"the introduction", {keys::enter}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = run_program(script(c.keys));
    // Stops the test before back() is called on an empty list of waits.
    ASSERT_FALSE(run.device.waits().empty());
    const std::optional<MenuView>& menu = run.device.waits().back().menu;
    ASSERT_EQ(menu.has_value(), c.menu.has_value());
    // Both sides are known to agree here, so a missing menu was expected and there is nothing
    // further to compare.
    if (!menu) continue;
    EXPECT_EQ(menu->first_row, c.menu->first_row);
    EXPECT_EQ(menu->last_row, c.menu->last_row);
    EXPECT_EQ(menu->label_column, c.menu->label_column);
    EXPECT_EQ(menu->bar_row, c.menu->bar_row);
    if (c.menu->label_width > 0) {
      EXPECT_EQ(menu->label_width, c.menu->label_width);
    }
    // The widest label fits inside the screen, and the bar's label shows there.
    EXPECT_GT(menu->label_width, 0);
    // The last column is start + width - 1, so the main menu's labels end at 55 + 14 - 1 = 68,
    // within the 80 columns.
    EXPECT_LE(menu->label_column + menu->label_width - 1, screen_columns);
    const std::string label = test::text_at(run.last_wait(), menu->bar_row, menu->label_column,
                                            menu->label_column + menu->label_width - 1);
    // Finding a character other than a space shows that the reported row and columns really cover
    // text on the screen.
    EXPECT_NE(label.find_first_not_of(' '), std::string::npos) << label;
  }
}

}  // namespace
}  // namespace gq
