#pragma once
// The emulated 80x25 PC colour text console: cell buffer, clipping window, teletype-style
// writes, keyboard with extended keys, delays and a random source. Plain, deterministic
// state; everything outside goes through a ConsoleDevice.

#include <cstdint>
#include <optional>
#include <string_view>

#include "console_device.h"
#include "screen.h"

namespace gq {

struct Window {
  int x1 = 1;
  int y1 = 1;
  int x2 = screen_columns;
  int y2 = screen_rows;
  friend bool operator==(const Window&, const Window&) = default;
};

// Thrown by end_program and caught at the program's entry point, so every guard on the
// way out restores what it changed.
struct ProgramExit {
  int exit_code = 0;
};

inline constexpr std::uint8_t default_attribute = 0x07;
inline constexpr std::size_t max_write_text = 255;

class TextConsole {
 public:
  explicit TextConsole(ConsoleDevice& device);

  void set_window(int x1, int y1, int x2, int y2);
  void move_cursor(int x, int y);
  void set_foreground(int colour);
  void set_background(int colour);
  void clear_window();
  void write_char(std::uint8_t character);
  void write_text(std::string_view text);
  void write_line(std::string_view text);
  std::uint8_t read_key();
  // The menu the next read_key waits in; it holds for that one read.
  void set_menu(const MenuView& menu) { menu_ = menu; }
  bool key_waiting();
  void delay_ms(int ms);
  void seed_random();
  int random_below(int n);
  void copy_to_screen(const ScreenImage& image);
  void put_cell_char(int row, int column, std::uint8_t character);
  [[noreturn]] void end_program(int exit_code);

  const ScreenImage& screen_buffer() const { return screen_buffer_; }
  std::uint8_t text_attribute() const { return text_attribute_; }
  Window active_window() const { return active_window_; }
  Cursor cursor() const { return cursor_; }
  std::uint8_t pending_scan_code() const { return pending_scan_code_; }
  Frame frame() const { return Frame{screen_buffer_, cursor_}; }

 private:
  [[noreturn]] void act_on_break();
  void store_char(std::uint8_t character);
  void line_feed();
  void scroll_window_up();

  ConsoleDevice& device_;
  ScreenImage screen_buffer_{};
  std::uint8_t text_attribute_ = default_attribute;
  Window active_window_{};
  Cursor cursor_{};
  std::uint8_t pending_scan_code_ = 0;
  std::optional<MenuView> menu_;
  std::uint64_t random_state_ = 0;
};

}  // namespace gq
