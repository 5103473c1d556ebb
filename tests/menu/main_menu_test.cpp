#include <gtest/gtest.h>

#include "content/content.h"
#include "support/program_run.h"
#include "support/screen_query.h"

namespace gq {
namespace {

using test::run_program;

constexpr std::uint8_t bar_attr = 0x7F;
constexpr std::uint8_t item_attr = 0x70;
constexpr std::size_t first_menu_wait = 1;  // wait 0 is the intro's last frame

// The main-menu row whose label shows in the bar colours; 0 when none or several do.
int bar_row(const Frame& frame) {
  int found = 0;
  for (int row = 19; row <= 22; ++row) {
    if (test::span_has_attr(frame, row, 55, 68, bar_attr)) {
      if (found != 0) return 0;
      found = row;
    } else if (!test::span_has_attr(frame, row, 55, 68, item_attr)) {
      return 0;
    }
  }
  return found;
}

std::vector<PcKey> with_intro_key(std::vector<PcKey> keys) {
  keys.insert(keys.begin(), keys::space);
  return keys;
}

TEST(MainMenu, FirstScreenIsThePictureWithTheBarOnIntroduction) {
  const auto run = run_program({keys::enter});
  ASSERT_GT(run.wait_count(), first_menu_wait);
  const Frame& menu = run.wait(first_menu_wait);
  EXPECT_EQ(bar_row(menu), 19);
  EXPECT_EQ(menu.cursor, (Cursor{69, 19}));
  EXPECT_TRUE(test::same_characters(menu, Frame{screen_images[picture::main_menu].image, {}}));
  EXPECT_EQ(test::text_at(menu, 19, 55, 68), " Introduction ");
}

TEST(MainMenu, UpAndDownMoveTheBarWithWrapAround) {
  struct Case { const char* name; std::vector<PcKey> keys; int row; };
  const std::vector<Case> cases = {
      {"down", {keys::down}, 20},
      {"down twice", {keys::down, keys::down}, 21},
      {"down to credits", {keys::down, keys::down, keys::down}, 22},
      {"down wraps to introduction", {keys::down, keys::down, keys::down, keys::down}, 19},
      {"up wraps to credits", {keys::up}, 22},
      {"up twice", {keys::up, keys::up}, 21},
      {"up then down", {keys::up, keys::down}, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = run_program(with_intro_key(c.keys));
    const Frame& last = run.last_wait();
    EXPECT_EQ(bar_row(last), c.row);
    EXPECT_EQ(last.cursor, (Cursor{69, c.row}));
  }
}

TEST(MainMenu, UnboundKeysAndSidewaysMovesOnlyRedrawTheSameScreen) {
  const auto baseline = run_program(with_intro_key({keys::down}));
  const Frame& expected = baseline.last_wait();
  const std::vector<PcKey> keys_that_do_nothing = {
      keys::right, keys::left, keys::home, keys::end, keys::page_up, keys::page_down, keys::f1,
      plain_key('a'), keys::space, plain_key(9), plain_key(8), plain_key(72), plain_key(80)};
  for (const PcKey key : keys_that_do_nothing) {
    SCOPED_TRACE(testing::Message() << int{key.character} << "/" << int{key.scan_code});
    const auto run = run_program(with_intro_key({keys::down, key}));
    EXPECT_EQ(run.last_wait(), expected);
  }
}

TEST(MainMenu, ControlCEndsTheRunAndTheBarReturnsToItsRow) {
  // Nothing opened yet: back on row 19 however far the bar had moved.
  const auto run = run_program(with_intro_key({keys::down, keys::down, keys::ctrl_c}));
  EXPECT_EQ(bar_row(run.last_wait()), 19);
  // An extended key whose scan code is 27 ends the run the same way, without leaving.
  const auto scan27 = run_program(with_intro_key({keys::down, extended_key(27)}));
  EXPECT_EQ(bar_row(scan27.last_wait()), 19);
  EXPECT_EQ(scan27.exit_code, 255);  // the script ran out: the program did not end itself
  // After a section was opened from Credits, Ctrl+C brings the bar back to Credits.
  const auto credits = run_program(
      with_intro_key({keys::up, keys::enter, keys::escape, keys::up, keys::up, keys::ctrl_c}));
  EXPECT_EQ(bar_row(credits.last_wait()), 22);
}

TEST(MainMenu, EscapeEndsTheProgramOnRow25WithTheMenuStillShown) {
  const auto run = run_program(with_intro_key({keys::down, keys::escape, plain_key('x')}));
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.device.final_frame().has_value());
  const Frame& final_frame = *run.device.final_frame();
  EXPECT_EQ(final_frame.cursor, (Cursor{1, 25}));
  EXPECT_EQ(final_frame.cells, run.last_wait().cells);
  EXPECT_EQ(bar_row(final_frame), 20);
}

TEST(MainMenu, TheKeyThatEndsTheIntroNeverActsOnTheMenu) {
  const auto plain = run_program({keys::space, keys::ctrl_c});
  const Frame& expected = plain.wait(first_menu_wait);
  for (const PcKey first : {keys::up, keys::down, keys::left, keys::right, keys::escape,
                            keys::enter, plain_key('q')}) {
    SCOPED_TRACE(testing::Message() << int{first.character} << "/" << int{first.scan_code});
    const auto run = run_program({first, keys::ctrl_c});
    // An arrow leaves its scan code for the menu's first read, as a plain byte that does
    // nothing; so the menu may have one extra pass, showing the same screen.
    EXPECT_EQ(run.last_wait(), expected);
    EXPECT_EQ(run.exit_code, 255);
  }
}

}  // namespace
}  // namespace gq
