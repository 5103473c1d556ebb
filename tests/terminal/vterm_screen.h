#pragma once
// A real terminal emulator (libvterm) in memory: bytes in, cells, cursor and scrolling out.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/vt/renderer.h"

struct VTerm;
struct VTermScreen;

namespace gq::test {

struct VtColour {
  bool indexed = false;  // else RGB
  bool is_default = false;
  std::uint8_t index = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// Whether libvterm shows this VGA colour (0-15) as the renderer sends it in a colour mode, by
// vga-palette.tsv.
bool colour_matches(const VtColour& actual, int vga, ColourMode mode);

struct VtCell {
  char32_t character = 0;  // 0 for a cell never written or erased
  int width = 1;
  bool blink = false;
  VtColour fg;
  VtColour bg;
};

class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  VtCell cell(int row, int column) const;  // 1-based
  Cursor cursor() const;                   // 1-based
  bool cursor_visible() const { return cursor_visible_; }
  // Lines that scrolled off the top of the whole screen since the start.
  int lines_scrolled_off() const { return lines_scrolled_off_; }
  // The characters of a row as UTF-8, blanks as spaces.
  std::string row_text(int row) const;

 private:
  static int on_settermprop(int prop, void* value, void* user);
  static int on_pushline(int columns, const void* cells, void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
  bool cursor_visible_ = true;
  int lines_scrolled_off_ = 0;
};

}  // namespace gq::test
