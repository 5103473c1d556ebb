/*
 * Feeds terminal output to libvterm and reads back what a real terminal would show. The
 * constructor ties the emulator to the object through callbacks, which update cursor visibility
 * and the scroll count while feed() parses bytes. Cell, cursor and row queries read libvterm's
 * current state, turning its 0-based positions into 1-based ones.
 */
#include "vterm_screen.h"

#include <vterm.h>

#include <stdexcept>
#include <vector>

#include "reference_tables.h"

namespace gq::test {
namespace {

VtColour convert(const VTermColor& colour) {
  VtColour out;
  // The default flags are separate from the colour's type, so a default colour still fills in an
  // index or RGB below.
  out.is_default = VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour);
  out.indexed = VTERM_COLOR_IS_INDEXED(&colour);
  if (out.indexed) {
    out.index = colour.indexed.idx;
  } else {
    out.red = colour.rgb.red;
    out.green = colour.rgb.green;
    out.blue = colour.rgb.blue;
  }
  return out;
}

// Lead byte first, then six bits per continuation byte: U+2588 becomes E2 96 88.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool colour_matches(const VtColour& actual, int vga, ColourMode mode) {
  static const std::vector<VgaColour> palette = vga_palette();
  // at() throws for a number outside the table; a negative one wraps to a huge index and throws
  // too.
  const VgaColour& expected = palette.at(static_cast<std::size_t>(vga));
  // A default colour fails even if its RGB happens to be equal: the colour must have been set
  // explicitly.
  if (actual.is_default) return false;
  switch (mode) {
    case ColourMode::truecolor:
      return !actual.indexed && actual.red == expected.red && actual.green == expected.green &&
             actual.blue == expected.blue;
    case ColourMode::xterm256:
      return actual.indexed && actual.index == expected.xterm256;
    case ColourMode::ansi16: {
      // SGR foreground codes to palette indexes: 34 gives 4, and bright 91 gives 9.
      const int index = expected.ansi16 >= 90 ? expected.ansi16 - 90 + 8 : expected.ansi16 - 30;
      return actual.indexed && actual.index == index;
    }
  }
  return false;
}

int VtermScreen::on_settermprop(int prop, void* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE)
    self->cursor_visible_ = static_cast<VTermValue*>(value)->boolean != 0;
  return 1;
}

int VtermScreen::on_pushline(int, const void*, void* user) {
  ++static_cast<VtermScreen*>(user)->lines_scrolled_off_;
  return 1;
}

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer and calls through it long after the constructor
  // returns.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return on_settermprop(static_cast<int>(prop), value, user);
    };
    c.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
      return on_pushline(cols, cells, user);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Reset comes after the callbacks are set, so properties it reports reach this object.
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to vt_ and is freed with it.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

VtCell VtermScreen::cell(int row, int column) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  VtCell cell;
  // Only the first code point is kept; combining marks are dropped.
  cell.character = raw.chars[0];
  cell.width = raw.width;
  cell.blink = raw.attrs.blink != 0;
  cell.fg = convert(raw.fg);
  cell.bg = convert(raw.bg);
  return cell;
}

Cursor VtermScreen::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm puts the row first, Cursor the column.
  return Cursor{pos.col + 1, pos.row + 1};
}

std::string VtermScreen::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    const char32_t c = cell(row, column).character;
    // Skipping it makes the text one character shorter than the row for each wide character.
    if (c == 0xFFFFFFFF) continue;  // right half of a wide character
    append_utf8(text, c == 0 ? U' ' : c);
  }
  return text;
}

}  // namespace gq::test
