/*
 * Draws frames through S-Lang's screen manager, which works out what to send to the terminal at
 * each refresh. The constructor points the library at the given descriptor and defines a colour
 * object for each of the 256 attributes; show() then writes the changed rows as runs of one
 * attribute and refreshes. The library keeps its state in globals, so only one such screen can be
 * in use at a time.
 */
#include "slang_screen.h"

#include <slang.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "console/vt/glyphs.h"

namespace gq::bench {
namespace {

// Colour object 1 + the PC attribute; object 0 stays the terminal's own colours.
SLsmg_Color_Type object_of(std::uint8_t attribute) {
  // Attribute 0x1F is object 32, and 0xFF is object 256, which no longer fits in a byte.
  return static_cast<SLsmg_Color_Type>(1 + attribute);
}

SLtt_Char_Type terminal_colour(int pc_colour, Colours colours) {
  const auto i = static_cast<std::size_t>(pc_colour);
  return static_cast<SLtt_Char_Type>(
      colours == Colours::xterm256 ? xterm256_index[i] : ansi16_colour_number(pc_colour));
}

}  // namespace

SlangScreen::SlangScreen(int terminal_fd, Colours colours) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) throw std::runtime_error("no C.UTF-8 locale");
  setenv("TERM", "xterm-256color", 1);
  SLang_TT_Write_FD = terminal_fd;
  SLtt_get_terminfo();
  // Must be set before SLsmg_init_smg(), which sizes its screen from them.
  SLtt_Screen_Rows = screen_rows;
  SLtt_Screen_Cols = screen_columns;
  SLtt_Use_Ansi_Colors = 1;
  SLtt_Blink_Mode = 1;  // blink as the blink attribute, not as a bright background
  SLutf8_enable(1);
  if (SLsmg_init_smg() != 0) throw std::runtime_error("SLsmg_init_smg failed");
  for (int attribute = 0; attribute < 256; ++attribute) {
    const CellAttribute a = split_attribute(static_cast<std::uint8_t>(attribute));
    const SLsmg_Color_Type object = object_of(static_cast<std::uint8_t>(attribute));
    SLtt_set_color_fgbg(object, terminal_colour(a.foreground, colours),
                        terminal_colour(a.background, colours));
    if (a.blink) SLtt_add_color_attribute(object, SLTT_BLINK_MASK);
  }
  SLtt_flush_output();  // what taking over the terminal sends goes before the first frame
}

SlangScreen::~SlangScreen() { SLsmg_reset_smg(); }

void SlangScreen::show(const Frame& frame) {
  std::string run;
  for (int row = 1; row <= screen_rows; ++row) {
    const std::size_t first = cell_offset(1, row);
    // Compares the row's 160 bytes, characters and attributes; before the first frame last_ holds
    // nothing to compare with.
    if (drawn_ && std::memcmp(&frame.cells[first], &last_.cells[first], screen_columns * 2) == 0) {
      continue;
    }
    SLsmg_gotorc(row - 1, 0);
    int column = 1;
    while (column <= screen_columns) {
      const std::uint8_t attribute = frame.cells[cell_offset(column, row) + 1];
      run.clear();
      // The first cell always matches its own attribute, so each run advances by at least one
      // column.
      while (column <= screen_columns && frame.cells[cell_offset(column, row) + 1] == attribute) {
        run += glyph_utf8(frame.cells[cell_offset(column, row)]);
        ++column;
      }
      SLsmg_set_color(object_of(attribute));
      // The length is in bytes, which exceeds the number of columns when a glyph takes several.
      SLsmg_write_nchars(run.data(), static_cast<unsigned int>(run.size()));
    }
  }
  last_ = frame;
  drawn_ = true;
  // Writing text moved the position, so the cursor is placed last; frames count from 1, S-Lang
  // from 0.
  SLsmg_gotorc(frame.cursor.row - 1, frame.cursor.column - 1);
  SLsmg_refresh();
}

}  // namespace gq::bench
