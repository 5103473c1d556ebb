/*
 * Pins down the console's behaviour through its screen buffer, cursor and attribute, with a
 * scripted device in place of a terminal. Cursor moves and writes work inside the active window,
 * while put_cell_char and copy_to_screen address the whole screen. The later tests cover keys,
 * breaks and random numbers, where the device supplies the input, the clock and the seed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/script_device.h"
#include "console/text_console.h"

namespace gq {
namespace {

// A cell is two bytes, the character and then its attribute. These helpers take the column first,
// unlike put_cell_char, which takes the row first.
std::uint8_t char_at(const TextConsole& console, int column, int row) {
  return console.screen_buffer()[cell_offset(column, row)];
}
std::uint8_t attr_at(const TextConsole& console, int column, int row) {
  return console.screen_buffer()[cell_offset(column, row) + 1];
}
std::string row_text(const TextConsole& console, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) text += static_cast<char>(char_at(console, column, row));
  return text;
}

// The device is declared before the console because the console is built on it: members are
// constructed in this order and destroyed in reverse.
struct ConsoleFixture : ::testing::Test {
  ScriptDevice device;
  TextConsole console{device};
};

TEST_F(ConsoleFixture, StartsBlankInLightGreyWithTheWholeScreenAsWindow) {
  EXPECT_EQ(console.active_window(), (Window{1, 1, 80, 25}));
  EXPECT_EQ(console.text_attribute(), 0x07);
  EXPECT_EQ(char_at(console, 80, 25), ' ');
  EXPECT_EQ(attr_at(console, 80, 25), 0x07);
}

// write_char inside a window: where the cursor ends and what scrolls.
struct WriteCase {
  const char* name;
  Window window;
  // For the window {10, 5, 20, 10}, start {11, 1} is screen cell {20, 5}, the window's right
  // column. A character written there moves the cursor to {10, 6}.
  Cursor start;          // in window coordinates
  std::string text;
  Cursor expected;       // screen coordinates
  bool scrolled;
};

TEST(Console, WriteCharMovesWrapsAndScrollsInsideTheWindow) {
  const std::vector<WriteCase> cases = {
      {"plain character moves right", {1, 1, 80, 25}, {5, 5}, "A", {6, 5}, false},
      {"right column wraps to next row", {10, 5, 20, 10}, {11, 1}, "A", {10, 6}, false},
      {"backspace moves left", {10, 5, 20, 10}, {3, 1}, "\b", {11, 5}, false},
      {"backspace stops at left column", {10, 5, 20, 10}, {1, 1}, "\b", {10, 5}, false},
      {"carriage return to left column", {10, 5, 20, 10}, {6, 3}, "\r", {10, 7}, false},
      {"line feed keeps the column", {10, 5, 20, 10}, {6, 3}, "\n", {15, 8}, false},
      {"line feed on bottom row scrolls", {10, 5, 20, 10}, {6, 6}, "\n", {15, 10}, true},
      {"bottom-right cell scrolls", {10, 5, 20, 10}, {11, 6}, "A", {10, 10}, true},
      {"whole screen bottom-right scrolls", {1, 1, 80, 25}, {80, 25}, "A", {1, 25}, true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptDevice device;
    TextConsole con(device);
    con.move_cursor(1, 1);
    con.write_text("top");  // row 1 of the screen, to see a scroll of the whole screen
    con.set_window(c.window.x1, c.window.y1, c.window.x2, c.window.y2);
    con.move_cursor(1, 1);
    con.write_char('M');  // marks the window's first row
    con.move_cursor(c.start.column, c.start.row);
    for (const char ch : c.text) con.write_char(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(con.cursor(), c.expected);
    // A scroll moves the window's first row out of it and takes the M along. None of the cases
    // writes over that cell with another character, so a missing M can only mean a scroll.
    const bool marker_left = char_at(con, c.window.x1, c.window.y1) != 'M';
    EXPECT_EQ(marker_left, c.scrolled);
  }
}

TEST_F(ConsoleFixture, ScrollMovesOnlyTheWindowAndBlanksItsBottomRowInTheCurrentAttribute) {
  console.put_cell_char(4, 9, 'L');   // left of the window
  console.put_cell_char(6, 12, 'X');  // inside, second row
  console.set_window(10, 5, 20, 7);
  console.set_foreground(14);
  console.set_background(1);
  console.move_cursor(1, 3);
  // Row 3 of the window is screen row 7, its bottom row, so the line feed scrolls. The X moves
  // from row 6 to row 5.
  console.write_char('\n');
  EXPECT_EQ(char_at(console, 12, 5), 'X');
  EXPECT_EQ(char_at(console, 9, 4), 'L');
  for (int column = 10; column <= 20; ++column) {
    EXPECT_EQ(char_at(console, column, 7), ' ');
    // Background 1 and foreground 14 make 0x1E. The blanked row takes the colours set now, not
    // those it had before.
    EXPECT_EQ(attr_at(console, column, 7), 0x1E);
  }
  EXPECT_EQ(attr_at(console, 21, 7), 0x07);
}

TEST_F(ConsoleFixture, BackspaceErasesNothing) {
  console.write_text("AB");
  console.write_char(8);
  EXPECT_EQ(row_text(console, 1, 1, 2), "AB");
  EXPECT_EQ(console.cursor(), (Cursor{2, 1}));
}

TEST_F(ConsoleFixture, InvalidWindowsAreIgnored) {
  console.set_window(10, 5, 20, 10);
  console.move_cursor(3, 3);
  // Two windows start at 0, two end past column 80 or row 25, and two have their ends in the wrong
  // order.
  const std::vector<Window> invalid = {
      {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {20, 5, 10, 10}, {10, 9, 20, 8}};
  for (const Window& w : invalid) {
    SCOPED_TRACE(testing::Message() << w.x1 << "," << w.y1 << "," << w.x2 << "," << w.y2);
    console.set_window(w.x1, w.y1, w.x2, w.y2);
    EXPECT_EQ(console.active_window(), (Window{10, 5, 20, 10}));
    // Cell {3, 3} of the window that starts at {10, 5} is {12, 7} on screen. A refused call must
    // not move the cursor to the corner, as an accepted one does.
    EXPECT_EQ(console.cursor(), (Cursor{12, 7}));
  }
}

TEST_F(ConsoleFixture, SetWindowPutsTheCursorTopLeftAndMovesAreWindowRelative) {
  console.set_window(35, 9, 41, 14);
  EXPECT_EQ(console.cursor(), (Cursor{35, 9}));
  console.move_cursor(2, 3);
  EXPECT_EQ(console.cursor(), (Cursor{36, 11}));
  // The window is 7 columns by 6 rows, so these are the nearest positions outside each edge. A
  // move there is ignored, not clamped.
  for (const Cursor outside : {Cursor{0, 1}, Cursor{1, 0}, Cursor{8, 1}, Cursor{1, 7}}) {
    console.move_cursor(outside.column, outside.row);
    EXPECT_EQ(console.cursor(), (Cursor{36, 11}));
  }
  console.move_cursor(7, 6);
  EXPECT_EQ(console.cursor(), (Cursor{41, 14}));
}

TEST_F(ConsoleFixture, ColourSettersChangeOnlyTheirBits) {
  // A value of -1 means that setter is not called in the step.
  struct Step { const char* name; int foreground; int background; std::uint8_t attribute; };
  const std::vector<Step> steps = {
      {"foreground keeps the background", 14, -1, 0x0E},
      {"background keeps the foreground", -1, 1, 0x1E},
      {"bright foreground on a background", 15, -1, 0x1F},
      {"background has three bits", -1, 7, 0x7F},
      {"foreground has four bits", 0x18, -1, 0x78},
      {"background drops its high bit", -1, 0x0C, 0x48},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.foreground >= 0) console.set_foreground(step.foreground);
    if (step.background >= 0) console.set_background(step.background);
    EXPECT_EQ(console.text_attribute(), step.attribute);
  }
}

TEST_F(ConsoleFixture, ClearWindowFillsOnlyTheWindowAndHomesTheCursor) {
  console.set_foreground(7);
  console.set_background(1);
  console.set_window(3, 8, 77, 22);
  console.move_cursor(5, 5);
  console.clear_window();
  EXPECT_EQ(console.cursor(), (Cursor{3, 8}));
  // Two opposite corners of the window must change, and the cells just left of, right of and below
  // it must not.
  EXPECT_EQ(attr_at(console, 3, 8), 0x17);
  EXPECT_EQ(attr_at(console, 77, 22), 0x17);
  EXPECT_EQ(attr_at(console, 2, 8), 0x07);
  EXPECT_EQ(attr_at(console, 78, 22), 0x07);
  EXPECT_EQ(attr_at(console, 3, 23), 0x07);
}

TEST_F(ConsoleFixture, CopyToScreenIgnoresTheWindowAndKeepsCursorAndAttribute) {
  ScreenImage image{};
  // Each pass fills one cell, character and attribute, with values that differ from the blank
  // screen in both bytes.
  for (std::size_t i = 0; i < image.size(); i += 2) {
    image[i] = 'P';
    image[i + 1] = 0x4E;
  }
  console.set_window(10, 10, 20, 20);
  console.move_cursor(2, 2);
  console.set_foreground(3);
  console.copy_to_screen(image);
  EXPECT_EQ(console.screen_buffer(), image);
  // Cell {2, 2} of the window that starts at {10, 10}. The write that follows shows that the
  // window, cursor and colour in use before the copy still apply.
  EXPECT_EQ(console.cursor(), (Cursor{11, 11}));
  EXPECT_EQ(console.text_attribute(), 0x03);
  console.write_char('w');
  EXPECT_EQ(char_at(console, 11, 11), 'w');
  EXPECT_EQ(attr_at(console, 11, 11), 0x03);
}

TEST_F(ConsoleFixture, PutCellCharWritesTheCharacterByteOnly) {
  console.set_background(1);
  // Gives the whole screen attribute 0x17, so that a change of attribute by put_cell_char would
  // show.
  console.clear_window();
  console.set_window(3, 8, 77, 22);
  console.put_cell_char(25, 80, 'Z');  // screen coordinates, outside the window
  console.put_cell_char(26, 1, 'Q');   // off the screen: ignored
  EXPECT_EQ(char_at(console, 80, 25), 'Z');
  EXPECT_EQ(attr_at(console, 80, 25), 0x17);
  EXPECT_EQ(console.cursor(), (Cursor{3, 8}));
}

TEST_F(ConsoleFixture, WriteTextCutsAt255AndWriteLineEndsTheLine) {
  // Uncut, 300 characters would leave the cursor at column 61 of row 4.
  console.write_text(std::string(300, 'x'));
  // 255 characters from column 1: three rows of 80 and 15 more.
  EXPECT_EQ(console.cursor(), (Cursor{16, 4}));
  // Row 1 of this window is screen row 10, so the line starts at column 5 there and ends with the
  // cursor on row 11, back in the left column.
  console.set_window(1, 10, 80, 25);
  console.move_cursor(5, 1);
  console.write_line("hi");
  EXPECT_EQ(console.cursor(), (Cursor{1, 11}));
  EXPECT_EQ(row_text(console, 10, 5, 6), "hi");
}

TEST(ConsoleKeys, ExtendedKeyReturnsZeroThenItsScanCode) {
  ScriptDevice device{keys::down, plain_key('a')};
  TextConsole console(device);
  // A pending scan code of 0 means that no second byte is owed.
  EXPECT_FALSE(console.pending_scan_code() != 0);
  EXPECT_EQ(console.read_key(), 0);
  // The second byte of an extended key counts as a waiting key, although nothing more has been
  // taken from the device.
  EXPECT_TRUE(console.key_waiting());
  EXPECT_EQ(console.pending_scan_code(), 80);
  EXPECT_EQ(console.read_key(), 80);
  EXPECT_EQ(console.read_key(), 'a');
  EXPECT_FALSE(console.key_waiting());
  // The scan code came from the pending byte, not from another wait.
  EXPECT_EQ(device.waits().size(), 2u);
}

TEST(ConsoleKeys, DelayKeepsKeysQueuedAndKeyWaitingFollowsArrival) {
  ScriptDevice device;
  device.type_at(100, plain_key('k'));
  TextConsole console(device);
  EXPECT_FALSE(console.key_waiting());
  // The clock reaches 90, short of the key's arrival at 100. The second delay takes it to 180, and
  // the key that came meanwhile is still there to read.
  console.delay_ms(90);
  EXPECT_FALSE(console.key_waiting());
  console.delay_ms(90);
  EXPECT_TRUE(console.key_waiting());
  EXPECT_EQ(console.read_key(), 'k');
}

// The break stands between two keys in the script. The one before it is read normally, the next
// read ends the program, and the key behind it is lost.
TEST(ConsoleBreak, BreakAtAKeyReadEchoesCaretCAndEndsWith255) {
  ScriptDevice device;
  device.type({plain_key('a')});
  device.press_break();
  device.type({plain_key('b')});
  TextConsole console(device);
  EXPECT_EQ(console.read_key(), 'a');
  console.move_cursor(10, 3);
  try {
    console.read_key();
    FAIL() << "read_key returned after a break";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.exit_code, 255);
  }
  EXPECT_EQ(row_text(console, 3, 10, 11), "^C");
  // After the echo the cursor goes to the start of the next row. The frame given to the device at
  // the end must already include the echo.
  EXPECT_EQ(console.cursor(), (Cursor{1, 4}));
  EXPECT_EQ(device.keys_left(), 0u);  // the key typed after the break was discarded
  ASSERT_TRUE(device.final_frame().has_value());
  EXPECT_EQ(device.final_frame()->cells, console.screen_buffer());
}

TEST(ConsoleBreak, BreakNoticedDuringADelayActsAtTheNextWrite) {
  ScriptDevice device;
  device.press_break();
  TextConsole console(device);
  EXPECT_FALSE(console.key_waiting());  // key_waiting never acts on a break
  console.delay_ms(5);
  // The break replaces the write: the caret takes the cell where the x would have gone.
  EXPECT_THROW(console.write_char('x'), ProgramExit);
  EXPECT_EQ(char_at(console, 1, 1), '^');
}

// A read with no keys left must not wait forever, so it throws with the same exit code as a break.
TEST(ConsoleBreak, EndOfInputEndsTheProgramLikeABreak) {
  ScriptDevice device;
  TextConsole console(device);
  try {
    console.read_key();
    FAIL();
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.exit_code, 255);
  }
}

TEST(ConsoleRandom, UniformOverItsRangeAndRepeatableForASeed) {
  ScriptDevice device;
  device.set_seed(42);
  // Both consoles take their seed from one device but keep separate generators: a draw from one
  // does not advance the other, so they stay in step.
  TextConsole a(device), b(device);
  a.seed_random();
  b.seed_random();
  std::array<int, 8> counts{};
  for (int i = 0; i < 80000; ++i) {
    const int value = a.random_below(8);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 8);
    ++counts[static_cast<std::size_t>(value)];
    ASSERT_EQ(value, b.random_below(8));
  }
  // Each value is expected 80000 / 8 = 10000 times with a standard deviation of about 94, so 500
  // allows more than five of them.
  for (const int count : counts) EXPECT_NEAR(count, 10000, 500);
}

}  // namespace
}  // namespace gq
