/*
 * Shows an article through a 15-line window and moves it by keys. read_article draws the
 * surroundings, narrows the window and then loops: a scroll key becomes a new offset in
 * scrolled_top, which is stored in view_top and drawn by draw_viewport. Offsets count characters
 * in whole lines of 80 and exclude body_skip.
 */
#include <cassert>

#include "reader_internal.h"

namespace gq {
namespace {

constexpr int line = 80;
constexpr int page = 800;
constexpr int shown_chars = 1200;        // 15 lines
constexpr int deepest_margin = 1840;     // end: the last view leaves one line unshown
constexpr int scroll_limit_margin = 1760;
constexpr int review_head_chars = 560;
constexpr std::uint8_t marker_block = 219;

// The new view offset for a scroll key, or -1 when the key is refused or unbound.
int scrolled_top(std::uint8_t scan, int top, int length) {
  // A step that would pass either end is refused whole, not shortened: page_up from offset 400
  // stays there. For 4000 characters the limit is 2240, so the deepest offset is 2160, the same
  // one that end gives.
  const auto within = [length](int candidate) {
    return candidate >= 0 && candidate < length - scroll_limit_margin ? candidate : -1;
  };
  switch (scan) {
    case scan_code::home: return 0;
    case scan_code::up: return within(top - line);
    case scan_code::page_up: return within(top - page);
    case scan_code::end: return length - deepest_margin;
    case scan_code::down: return within(top + line);
    case scan_code::page_down: return within(top + page);
    default: return -1;
  }
}

}  // namespace

int marker_row(int top, int article_length) {
  // With 4000 characters, offset 0 gives 1200 / 2240 = 0, raised to row 1, and offset 2160 gives
  // 33600 / 2240 = 15, the bottom row.
  const int row = (15 * (top + line)) / (article_length - scroll_limit_margin);
  return row == 0 ? 1 : row;
}

void draw_viewport(TextConsole& console, const ReaderState& reader, std::int16_t top) {
  // The scroll limits keep the window inside what was loaded: past it lies an earlier
  // article's text, which must never show.
  assert(reader.body_skip + top + shown_chars <= reader.view_buffer.loaded());
  for (int i = 1; i <= shown_chars; ++i) {
    console.put_cell_char(8 + (i - 1) / 80, 1 + (i - 1) % 80,
                          reader.view_buffer.at(reader.body_skip + top + i));
  }
  console.set_foreground(8);
  // Column 1 of the window is screen column 3. The marker covers text there, and the next draw's
  // characters replace it.
  console.move_cursor(1, marker_row(top, reader.article_length));
  console.write_char(marker_block);
  console.write_char(8);
}

void read_article(TextConsole& console, ReaderState& reader, std::uint8_t& section_key) {
  console.set_foreground(7);
  console.set_background(0);
  reader.view_top = 0;
  if (reader.show_review_header) {
    reader.body_skip = review_head_chars;
    draw_review_frame(console, reader.view_buffer);
  }
  animate_separators(console);
  console.set_window(3, 8, 77, 22);
  console.set_foreground(7);
  console.set_background(1);
  console.clear_window();
  draw_viewport(console, reader, reader.view_top);
  do {
    section_key = console.read_key();
    if (section_key == 0) {
      // The scan code stays in section_key for the loop test, so one equal to the escape byte also
      // ends reading.
      section_key = console.read_key();
      const int top = scrolled_top(section_key, reader.view_top, reader.article_length);
      if (top >= 0) {
        reader.view_top = static_cast<std::int16_t>(top);
        draw_viewport(console, reader, reader.view_top);
      }
    }
  } while (section_key != key_byte::escape);
  console.set_window(1, 1, 80, 25);
}

}  // namespace gq
