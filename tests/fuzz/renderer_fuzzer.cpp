// The renderer on any sequence of frames, in every colour mode, with every choice of what the
// terminal can do and on terminals of 80x25 and larger: after each frame's bytes, libvterm must
// show exactly that frame (glyph, colours and blink of every cell, the cursor, visible), and
// nothing outside the magazine's 80x25 area.
//
// The input is a script: its first bytes choose the terminal, the rest edit a frame the way the
// magazine does (cells, filled boxes, a band scrolled by some rows, the cursor, whole pictures)
// and show it now and then.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/vt/renderer.h"
#include "terminal/reference_tables.h"
#include "terminal/vterm_screen.h"

namespace {

using gq::Cursor;
using gq::Frame;
using gq::screen_columns;
using gq::screen_rows;

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int below(int n) { return byte() % n; }
  int row() { return 1 + below(screen_rows); }
  int column() { return 1 + below(screen_columns); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::uint8_t& glyph_at(Frame& frame, int row, int column) { return frame.cells[gq::cell_offset(column, row)]; }
std::uint8_t& attribute_at(Frame& frame, int row, int column) {
  return frame.cells[gq::cell_offset(column, row) + 1];
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "renderer: %s\n", what.c_str());
  std::abort();
}

// The same comparison the renderer's tests make, for one frame.
void check_shows(const gq::test::VtermScreen& vt, const Frame& frame, gq::ColourMode mode) {
  static const std::vector<char32_t> unicode = gq::test::cp437_unicode();
  const auto where = [](int row, int column) {
    return " at row " + std::to_string(row) + " column " + std::to_string(column);
  };
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const std::uint8_t glyph = glyph_at(const_cast<Frame&>(frame), row, column);
      const std::uint8_t attr = attribute_at(const_cast<Frame&>(frame), row, column);
      const gq::test::VtCell cell = vt.cell(row, column);
      const char32_t expected = unicode[glyph];
      if (cell.character != expected && !(expected == U' ' && cell.character == 0)) {
        fail("glyph " + std::to_string(glyph) + where(row, column));
      }
      if (cell.width != 1) fail("a wide cell" + where(row, column));
      // A blank shows no foreground and nothing to blink, except under the cursor.
      const bool colour_shows = !(glyph == 0 || glyph == ' ') || frame.cursor == Cursor{column, row};
      if (colour_shows && !gq::test::colour_matches(cell.fg, attr & 0x0F, mode)) {
        fail("foreground of " + std::to_string(attr) + where(row, column));
      }
      if (!gq::test::colour_matches(cell.bg, (attr >> 4) & 0x07, mode)) {
        fail("background of " + std::to_string(attr) + where(row, column));
      }
      if (colour_shows && cell.blink != ((attr & 0x80) != 0)) fail("blink" + where(row, column));
    }
  }
  for (int row = 1; row <= vt.rows(); ++row) {
    for (int column = 1; column <= vt.columns(); ++column) {
      if (row <= screen_rows && column <= screen_columns) continue;
      const gq::test::VtCell cell = vt.cell(row, column);
      if (cell.character != 0 || !cell.bg.is_default) fail("drawn outside 80x25" + where(row, column));
    }
  }
  if (vt.cursor() != frame.cursor) fail("the cursor");
  if (!vt.cursor_visible()) fail("the cursor hidden");
}

// Rows top..bottom move by `by` (up when positive), the rows that come in filled with `fill`:
// what an article's viewport and the lists do.
void scroll_band(Frame& frame, int top, int bottom, int by, std::uint8_t fill) {
  const int height = bottom - top + 1;
  std::vector<std::uint8_t> band(frame.cells.begin() + static_cast<long>(gq::cell_offset(1, top)),
                                 frame.cells.begin() + static_cast<long>(gq::cell_offset(1, bottom + 1)));
  const std::size_t row_bytes = 2 * screen_columns;
  for (int i = 0; i < height; ++i) {
    const int from = i + by;
    for (int column = 1; column <= screen_columns; ++column) {
      std::uint8_t glyph = ' ';
      std::uint8_t attr = fill;
      if (from >= 0 && from < height) {
        glyph = band[static_cast<std::size_t>(from) * row_bytes + 2 * static_cast<std::size_t>(column - 1)];
        attr = band[static_cast<std::size_t>(from) * row_bytes + 2 * static_cast<std::size_t>(column - 1) + 1];
      }
      glyph_at(frame, top + i, column) = glyph;
      attribute_at(frame, top + i, column) = attr;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  gq::RenderOptions options;
  const std::uint8_t choice = script.byte();
  options.colour_mode = static_cast<gq::ColourMode>(choice % 3);
  options.repeat_and_erase = (choice & 0x04) != 0;
  options.erase_characters = (choice & 0x08) != 0;
  options.detect_scrolls = (choice & 0x10) == 0;
  options.scroll_by_count = (choice & 0x20) == 0;
  options.background_colour_erase = (choice & 0x40) == 0;
  // 80x25 itself most often: the only size where erasing reaches the edges.
  const std::uint8_t size_choice = script.byte();
  const int columns = size_choice % 4 == 0 ? screen_columns + 1 + size_choice / 4 % 60 : screen_columns;
  const int rows = size_choice % 3 == 0 ? screen_rows + 1 + size_choice / 3 % 30 : screen_rows;

  gq::Renderer renderer(options);
  renderer.set_terminal_size(columns, rows);
  gq::test::VtermScreen vt(rows, columns);
  Frame frame;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      glyph_at(frame, row, column) = ' ';
      attribute_at(frame, row, column) = 0x07;
    }
  }
  frame.cursor = Cursor{1, 1};
  int shown = 0;
  while (!script.done() && shown < 64) {
    switch (script.below(8)) {
      case 0: {
        const int row = script.row();
        const int column = script.column();
        glyph_at(frame, row, column) = script.byte();
        attribute_at(frame, row, column) = script.byte();
        break;
      }
      case 1: {
        const int top = script.row();
        const int left = script.column();
        const int bottom = std::min(screen_rows, top + script.below(screen_rows));
        const int right = std::min(screen_columns, left + script.below(screen_columns));
        const std::uint8_t glyph = script.byte();
        const std::uint8_t attr = script.byte();
        for (int row = top; row <= bottom; ++row) {
          for (int column = left; column <= right; ++column) {
            glyph_at(frame, row, column) = glyph;
            attribute_at(frame, row, column) = attr;
          }
        }
        break;
      }
      case 2: {
        const int top = script.row();
        const int bottom = std::min(screen_rows, top + script.below(screen_rows));
        const int by = (1 + script.below(3)) * (script.below(2) == 0 ? 1 : -1);
        scroll_band(frame, top, bottom, by, script.byte());
        break;
      }
      case 3:
        frame.cursor = Cursor{script.column(), script.row()};
        break;
      case 4: {
        // A row of anything: glyphs and attributes straight from the script.
        const int row = script.row();
        for (int column = 1; column <= screen_columns && !script.done(); ++column) {
          glyph_at(frame, row, column) = script.byte();
          attribute_at(frame, row, column) = script.byte();
        }
        break;
      }
      case 5:
      case 6: {
        std::string out;
        renderer.render(frame, out);
        vt.feed(out);
        check_shows(vt, frame, options.colour_mode);
        ++shown;
        break;
      }
      default:
        // Something else drew on the terminal (a shell while the program was stopped), in
        // colours of its own: the renderer starts afresh.
        renderer.invalidate();
        vt.feed("\033[0m\033[H\033[2J$ fg\r\n\033[1;44m");
        break;
    }
  }
  std::string out;
  renderer.render(frame, out);
  vt.feed(out);
  check_shows(vt, frame, options.colour_mode);
  return 0;
}
