/*
 * Drives the whole program with scripted keys and checks the board list and its advertisements on
 * the recorded screens. Each script passes the intro and the main menu first, and last_wait is the
 * screen on which the keys ran out. The list's bar moves over rows 18-22, and each row opens its
 * own picture.
 */
#include <gtest/gtest.h>

#include "content/content.h"
#include "support/program_run.h"
#include "support/screen_query.h"

namespace gq {
namespace {

// Intro key, then Down twice and Enter: the board list.
std::vector<PcKey> into_board_list(std::vector<PcKey> keys) {
  std::vector<PcKey> script = {keys::space, keys::down, keys::down, keys::enter};
  script.insert(script.end(), keys.begin(), keys.end());
  return script;
}

// Finds the bar by its attribute, bright white on light grey, across columns 46-67. The result 0
// means no row has it, as when an advertisement or the menu is up, so a comparison with a real row
// then fails.
int list_bar_row(const Frame& frame) {
  for (int row = 18; row <= 22; ++row) {
    if (test::span_has_attr(frame, row, 46, 67, 0x7F)) return row;
  }
  return 0;
}

bool shows_picture(const Frame& frame, int picture) {
  // Compares characters and attributes of the whole screen, but not the cursor.
  return frame.cells == screen_images[static_cast<std::size_t>(picture)].image;
}

TEST(BoardList, OpensOverItsPictureWithTheBarOnTheFirstBoard) {
  const auto run = test::run_program(into_board_list({}));
  const Frame& list = run.last_wait();
  EXPECT_EQ(list_bar_row(list), 18);
  EXPECT_EQ(list.cursor, (Cursor{68, 18}));
  EXPECT_TRUE(test::same_characters(list, Frame{screen_images[picture::board_list].image, {}}));
  EXPECT_TRUE(test::span_has_attr(list, 19, 47, 67, 0x78));  // other names keep the picture's
}

TEST(BoardList, UpAndDownWrapAndOtherKeysOnlyRedraw) {
  struct Case { const char* name; std::vector<PcKey> keys; int row; };
  const std::vector<Case> cases = {
      {"up wraps to the last board", {keys::up}, 22},
      {"down", {keys::down}, 19},
      {"down from the last wraps", {keys::up, keys::down}, 18},
      {"right, left, letters and Ctrl+C do nothing",
       {keys::down, keys::right, keys::left, plain_key('z'), keys::space, keys::ctrl_c, keys::home},
       19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = test::run_program(into_board_list(c.keys));
    EXPECT_EQ(list_bar_row(run.last_wait()), c.row);
    EXPECT_EQ(run.last_wait().cursor, (Cursor{68, c.row}));
  }
}

TEST(BoardList, EnterShowsEachBoardsAdvertisementUntilEscape) {
  for (int row = 18; row <= 22; ++row) {
    SCOPED_TRACE(row);
    // Row 18 needs no Down and row 22 needs four, so the vector holds row - 18 of them before
    // Enter.
    std::vector<PcKey> keys(static_cast<std::size_t>(row - 18), keys::down);
    keys.push_back(keys::enter);
    const auto run = test::run_program(into_board_list(keys));
    const Frame& ad = run.last_wait();
    // The five pictures follow list order: row 18 shows image 5 and row 22 image 9.
    EXPECT_TRUE(shows_picture(ad, row - 13));
    EXPECT_EQ(ad.cursor, (Cursor{68, row}));  // the ad leaves the cursor where the list had it
  }
}

TEST(BoardList, KeysInAnAdvertisementLeaveItAndEscapeReturnsToTheSameRow) {
  const auto run = test::run_program(into_board_list(
      {keys::up, keys::enter, keys::enter, keys::space, plain_key('q'), keys::down, keys::up,
       keys::f1, keys::escape}));
  std::size_t ad_waits = 0;
  // Up from the first row wraps to row 22, whose picture is 9. The second Enter is already a key
  // pressed inside the advertisement.
  for (const auto& wait : run.device.waits()) ad_waits += shows_picture(wait.frame, 9) ? 1u : 0u;
  EXPECT_EQ(ad_waits, 7u);  // the first showing and one wait per key before Escape
  EXPECT_EQ(list_bar_row(run.last_wait()), 22);
}

TEST(BoardList, AnExtendedKeyWithScanCode27EndsAnAdOrTheList) {
  // An extended key arrives as 0 and then its scan code. Here that second byte is 27, the same
  // value as Escape, and it has the same effect at both levels.
  const auto ad = test::run_program(into_board_list({keys::enter, extended_key(27)}));
  EXPECT_EQ(list_bar_row(ad.last_wait()), 18);
  const auto list = test::run_program(into_board_list({keys::down, extended_key(27)}));
  EXPECT_TRUE(test::span_has_attr(list.last_wait(), 21, 55, 68, 0x7F));  // main menu, row 21
}

TEST(BoardList, EscapeReturnsToTheMainMenuAndReopeningStartsOnTheFirstBoard) {
  const auto run = test::run_program(
      into_board_list({keys::down, keys::down, keys::escape}));
  EXPECT_TRUE(test::span_has_attr(run.last_wait(), 21, 55, 68, 0x7F));
  EXPECT_EQ(test::text_at(run.last_wait(), 21, 55, 68), " ZoK Releases ");
  const auto again = test::run_program(
      into_board_list({keys::down, keys::down, keys::escape, keys::enter}));
  // The menu bar is still on the board list's entry after Escape, so Enter alone reopens it. The
  // list does not remember row 20, where it was left.
  EXPECT_EQ(list_bar_row(again.last_wait()), 18);
}

}  // namespace
}  // namespace gq
