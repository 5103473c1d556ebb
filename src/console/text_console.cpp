/*
 * Keeps an emulated text screen in memory as pairs of character and attribute bytes, and turns
 * writes, cursor moves and scrolls into changes to that buffer. The device sees a frame only when
 * read_key, delay_ms or end_program hands it one, so output between those calls appears in one
 * step. Coordinates are 1-based, and the cursor is held in screen coordinates inside the active
 * window, which storing and scrolling rely on. A break is noticed in write_char and read_key and
 * leaves through end_program, which throws.
 */
#include "text_console.h"

#include <algorithm>

namespace gq {
namespace {

constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t line_feed_char = 10;
constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t blank = 32;
constexpr int break_exit_code = 255;

// Both corners are inclusive, so a window of a single cell is valid.
bool valid_window(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= screen_columns && y2 <= screen_rows && x1 <= x2 && y1 <= y2;
}

// splitmix64: small, fast, and the same sequence on every compiler for a given seed.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

TextConsole::TextConsole(ConsoleDevice& device) : device_(device) {
  for (std::size_t i = 0; i < screen_bytes; i += 2) {
    screen_buffer_[i] = blank;
    screen_buffer_[i + 1] = default_attribute;
  }
}

void TextConsole::set_window(int x1, int y1, int x2, int y2) {
  // A bad window is ignored whole: the old window and cursor stay.
  if (!valid_window(x1, y1, x2, y2)) return;
  active_window_ = Window{x1, y1, x2, y2};
  cursor_ = Cursor{x1, y1};
}

void TextConsole::move_cursor(int x, int y) {
  // x and y count from the window's corner: with x1 = 10, x = 1 is screen column 10. A target
  // outside the window is ignored, not clamped.
  const int column = active_window_.x1 + x - 1;
  const int row = active_window_.y1 + y - 1;
  if (x < 1 || y < 1 || column > active_window_.x2 || row > active_window_.y2) return;
  cursor_ = Cursor{column, row};
}

void TextConsole::set_foreground(int colour) {
  // Keeps the background in bits 4-6 and clears bit 7: colour 14 turns 0x17 into 0x1E.
  text_attribute_ = static_cast<std::uint8_t>((text_attribute_ & 0x70) | (colour & 0x0F));
}

void TextConsole::set_background(int colour) {
  // Only three bits fit, so colour 9 counts as 1 and turns 0x07 into 0x17.
  text_attribute_ = static_cast<std::uint8_t>((text_attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextConsole::clear_window() {
  for (int row = active_window_.y1; row <= active_window_.y2; ++row) {
    for (int column = active_window_.x1; column <= active_window_.x2; ++column) {
      const std::size_t at = cell_offset(column, row);
      screen_buffer_[at] = blank;
      screen_buffer_[at + 1] = text_attribute_;
    }
  }
  cursor_ = Cursor{active_window_.x1, active_window_.y1};
}

void TextConsole::write_char(std::uint8_t character) {
  // act_on_break does not return, so the character is dropped. Its own echo goes through
  // store_char, which skips this test; through write_char it could come back here.
  if (device_.break_requested()) act_on_break();
  store_char(character);
}

void TextConsole::store_char(std::uint8_t character) {
  switch (character) {
    case backspace:
      // Backspace only moves; it erases nothing and stops at the window's left edge.
      if (cursor_.column > active_window_.x1) --cursor_.column;
      return;
    case carriage_return:
      cursor_.column = active_window_.x1;
      return;
    case line_feed_char:
      line_feed();
      return;
    default:
      break;
  }
  const std::size_t at = cell_offset(cursor_.column, cursor_.row);
  screen_buffer_[at] = character;
  screen_buffer_[at + 1] = text_attribute_;
  // Wraps at once, so the cursor never rests past x2 and the next store needs no check.
  if (++cursor_.column > active_window_.x2) {
    cursor_.column = active_window_.x1;
    line_feed();
  }
}

// Like the PC's teletype output, moving below the window scrolls it at once, so writing the
// bottom-right cell scrolls.
void TextConsole::line_feed() {
  if (cursor_.row < active_window_.y2) {
    ++cursor_.row;
  } else {
    scroll_window_up();
  }
}

void TextConsole::scroll_window_up() {
  const Window& w = active_window_;
  const auto width = static_cast<std::size_t>(w.x2 - w.x1 + 1) * 2;
  // Top to bottom, so each row is copied up before it is overwritten. A window one row high skips
  // this loop and is only blanked.
  for (int row = w.y1; row < w.y2; ++row) {
    std::copy_n(screen_buffer_.begin() + static_cast<std::ptrdiff_t>(cell_offset(w.x1, row + 1)),
                width,
                screen_buffer_.begin() + static_cast<std::ptrdiff_t>(cell_offset(w.x1, row)));
  }
  for (int column = w.x1; column <= w.x2; ++column) {
    const std::size_t at = cell_offset(column, w.y2);
    screen_buffer_[at] = blank;
    screen_buffer_[at + 1] = text_attribute_;
  }
}

void TextConsole::write_text(std::string_view text) {
  // Text past the limit is dropped silently; write_line still adds its line end after it.
  for (const char c : text.substr(0, max_write_text)) write_char(static_cast<std::uint8_t>(c));
}

void TextConsole::write_line(std::string_view text) {
  write_text(text);
  write_char(carriage_return);
  write_char(line_feed_char);
}

// A key without a character takes two reads: one with scan code 72 gives 0 first, then 72. The
// second read neither presents a frame nor waits, and leaves the menu for a later read.
std::uint8_t TextConsole::read_key() {
  if (device_.break_requested()) act_on_break();
  if (pending_scan_code_ != 0) {
    const std::uint8_t scan_code = pending_scan_code_;
    pending_scan_code_ = 0;
    return scan_code;
  }
  device_.present(frame());
  device_.menu_waits(menu_);
  // Dropped before the wait, so the menu serves this read alone.
  menu_.reset();
  const std::optional<PcKey> key = device_.wait_key();
  // No key counts as a break. Since act_on_break never returns, key holds a value below.
  if (!key) act_on_break();
  if (key->character == 0) pending_scan_code_ = key->scan_code;
  return key->character;
}

bool TextConsole::key_waiting() { return pending_scan_code_ != 0 || device_.key_waiting(); }

void TextConsole::delay_ms(int ms) {
  device_.present(frame());
  device_.wait_ms(ms);
}

// Until this is called the state is 0, so each run draws the same sequence.
void TextConsole::seed_random() { random_state_ = device_.time_seed(); }

int TextConsole::random_below(int n) {
  if (n <= 1) return 0;
  // Rejection keeps every value equally likely.
  const auto range = static_cast<std::uint64_t>(n);
  // The largest multiple of range that fits. For n = 10 the remainder is 5, so the top six values
  // are drawn again; keeping them would favour the low results.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
  std::uint64_t value = next_random(random_state_);
  while (value >= limit) value = next_random(random_state_);
  return static_cast<int>(value % range);
}

void TextConsole::copy_to_screen(const ScreenImage& image) { screen_buffer_ = image; }

void TextConsole::put_cell_char(int row, int column, std::uint8_t character) {
  // Takes the row first, unlike move_cursor, and in screen coordinates, whatever the window. The
  // cell keeps its attribute.
  if (row < 1 || row > screen_rows || column < 1 || column > screen_columns) return;
  screen_buffer_[cell_offset(column, row)] = character;
}

void TextConsole::end_program(int exit_code) {
  // The last frame must go out before the throw, which ends this call.
  device_.finish(frame());
  throw ProgramExit{exit_code};
}

// Ctrl-Break: forget typed keys, echo "^C" and a line end, and end with 255.
void TextConsole::act_on_break() {
  device_.discard_keys();
  pending_scan_code_ = 0;
  // Echoed at the cursor inside the active window, so it may scroll; end_program then shows it.
  for (const std::uint8_t c : {std::uint8_t{'^'}, std::uint8_t{'C'}, carriage_return, line_feed_char}) {
    store_char(c);
  }
  end_program(break_exit_code);
}

}  // namespace gq
