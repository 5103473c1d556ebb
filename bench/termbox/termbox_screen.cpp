#include "termbox_screen.h"

#include <termbox.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/vga_colours.h"
#include "console/cp437.h"

namespace gq::bench {

TermboxScreen::TermboxScreen(int terminal_fd) {
  setenv("TERM", "xterm-256color", 1);
  if (tb_init_fd(terminal_fd) < 0) throw std::runtime_error("tb_init_fd failed");
  tb_select_output_mode(TB_OUTPUT_256);
}

TermboxScreen::~TermboxScreen() { tb_shutdown(); }

void TermboxScreen::show(const Frame& frame) {
  // termbox compares its back buffer with what it sent when it presents; the cells that did
  // not change since the last frame are not handed over again.
  for (int row = 1; row <= screen_rows; ++row) {
    const std::size_t first = cell_offset(1, row);
    if (drawn_ && std::memcmp(&frame.cells[first], &last_.cells[first], screen_columns * 2) == 0) {
      continue;
    }
    for (int column = 1; column <= screen_columns; ++column) {
      const std::size_t at = cell_offset(column, row);
      const CellAttribute a = split_attribute(frame.cells[at + 1]);
      tb_change_cell(
          column - 1, row - 1, cp437_to_unicode[frame.cells[at]],
          static_cast<std::uint16_t>(xterm256_index[static_cast<std::size_t>(a.foreground)]),
          static_cast<std::uint16_t>(xterm256_index[static_cast<std::size_t>(a.background)]));
    }
  }
  last_ = frame;
  drawn_ = true;
  tb_set_cursor(frame.cursor.column - 1, frame.cursor.row - 1);
  tb_present();
}

}  // namespace gq::bench
