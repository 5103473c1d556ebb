#include "intro.h"

#include <string_view>

namespace gq {
namespace {

std::string_view as_text(const std::array<std::uint8_t, 5>& row) {
  return std::string_view(reinterpret_cast<const char*>(row.data()), row.size());
}

// The box, one 7-character row per window row; each fills the window's width, so the cursor
// wraps to the next row by itself.
constexpr std::string_view box_top = "\xDA\xC4\xC4\xC4\xC4\xC4\xBF";
constexpr std::string_view box_side = "\xB3     \xB3";
constexpr std::string_view box_bottom = "\xC0\xC4\xC4\xC4\xC4\xC4\xD9";
constexpr std::uint8_t box_right_border = 179;

}  // namespace

void run_intro(TextConsole& console) {
  console.set_foreground(7);
  console.set_background(0);
  console.clear_window();
  console.move_cursor(33, 15);
  console.write_line("Dancing Man");
  console.move_cursor(27, 16);
  console.write_line("Glimmerquarter Issue #5");
  console.seed_random();

  // Six rows for a five-row box: the wrap after the bottom-right corner lands on the spare
  // sixth row instead of scrolling the box.
  console.set_window(35, 9, 41, 14);
  console.move_cursor(1, 1);
  console.write_text(box_top);
  for (int row = 2; row <= 4; ++row) {
    console.move_cursor(1, row);
    console.write_text(box_side);
  }
  console.move_cursor(1, 5);
  console.write_text(box_bottom);

  do {
    const DanceFrame& frame = dance_frames[static_cast<std::size_t>(console.random_below(8))];
    console.move_cursor(2, 2);
    console.write_text(as_text(frame.top));
    console.move_cursor(2, 3);
    console.write_text(as_text(frame.middle));
    console.move_cursor(2, 4);
    console.write_text(as_text(frame.bottom));
    // Rewrites the right border and wraps the cursor to the box's bottom-left corner, where
    // it blinks during the pause.
    console.write_char(box_right_border);
    console.delay_ms(intro_frame_pause_ms);
  } while (!console.key_waiting());

  console.set_window(1, 1, 80, 25);
}

}  // namespace gq
