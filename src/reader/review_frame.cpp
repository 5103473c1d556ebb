/*
 * Paints what surrounds the scrolling text of an article. draw_review_frame copies the first 480
 * characters of the view buffer to fixed rows, 400 to rows 2-6 and 80 to row 24, and writes labels
 * over them; animate_separators then draws the lines on rows 7 and 23. Both place text with
 * window-relative cursor moves, so read_article runs them while the whole screen is still the
 * window.
 */
#include <array>
#include <cassert>
#include <string_view>

#include "reader_internal.h"

namespace gq {
namespace {

struct FrameLabel {
  int row;
  int column;
  std::string_view text;
};

// Painted over the stored head in this order; the stored words mostly stand at the same
// cells, so the labels usually only recolour them.
constexpr std::array<FrameLabel, 12> header_labels = {{
    {2, 3, "Game:"},
    {2, 41, "Company:"},
    {3, 3, "Released by:"},
    {3, 26, "Date:"},
    {3, 41, "Size:"},
    {3, 60, "GType:"},
    {4, 3, "Grafix:"},
    {4, 41, "Sounds:"},
    {5, 3, "Controls:"},
    {5, 41, "Reviewer:"},
    {6, 3, "Available:"},
    {6, 41, "Installation:"},
}};
constexpr std::array<FrameLabel, 5> ratings_labels = {{
    {24, 2, "Grafix:"},
    {24, 17, "Sound:"},
    {24, 31, "Playability:"},
    {24, 51, "Design:"},
    {24, 66, "Overall:"},
}};

constexpr int header_chars = 400;
constexpr int head_chars = 480;
constexpr int separator_steps = 80;
constexpr int separator_step_ms = 5;
constexpr std::uint8_t horizontal_line = 196;

template <std::size_t N>
void paint_labels(TextConsole& console, const std::array<FrameLabel, N>& labels) {
  for (const FrameLabel& label : labels) {
    console.move_cursor(label.column, label.row);
    console.write_text(label.text);
  }
}

}  // namespace

void draw_review_frame(TextConsole& console, const ViewBuffer& view_buffer) {
  assert(head_chars <= view_buffer.loaded());
  console.set_foreground(7);
  console.set_background(0);
  console.clear_window();
  // put_cell_char leaves attributes alone, so these characters show in the light grey the clear
  // just laid down. Character 81 goes to row 3, column 1.
  for (int i = 1; i <= header_chars; ++i) {
    console.put_cell_char(2 + (i - 1) / 80, 1 + (i - 1) % 80, view_buffer.at(i));
  }
  console.set_foreground(15);
  paint_labels(console, header_labels);
  for (int i = header_chars + 1; i <= head_chars; ++i) {
    console.put_cell_char(24, i - header_chars, view_buffer.at(i));
  }
  console.set_foreground(15);
  paint_labels(console, ratings_labels);
}

void animate_separators(TextConsole& console) {
  for (int i = 1; i <= separator_steps; ++i) {
    console.move_cursor(i, 7);
    console.write_char(horizontal_line);
    // The lower line grows from the right: step 1 fills column 80, step 80 column 1.
    console.move_cursor(81 - i, 23);
    console.write_char(horizontal_line);
    console.delay_ms(separator_step_ms);
  }
}

}  // namespace gq
