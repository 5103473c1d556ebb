#pragma once
// The loop both lists run over the shared menu state: one menu column, their own picture,
// Up and Down through the engine, Enter opens the entry, Escape ends the list.

#include "menu.h"

namespace gq {

template <typename OpenEntry>
void run_list_loop(Magazine& magazine, int background, OpenEntry open_entry) {
  MenuState& menu = magazine.menu;
  TextConsole& console = magazine.console;
  do {
    menu.paging.first_column = menu.params.label_column;
    menu.paging.max_offset = 0;
    menu.paging.last_column = menu.params.label_column;
    menu.paging.page_offset = 0;
    show_screen_image(console, background);
    console.set_foreground(menu.params.bar_foreground);
    console.set_background(menu.params.bar_background);
    console.move_cursor(menu.params.label_column, menu.params.current_row);
    console.write_text(fetch_row_label(menu));
    console.set_menu(menu_view(menu));
    menu.menu_key = console.read_key();
    if (menu.menu_key == 0) {
      menu.menu_key = console.read_key();
      if (menu.menu_key == scan_code::up) move_bar_up(magazine);
      if (menu.menu_key == scan_code::down) move_bar_down(magazine);
    } else if (menu.menu_key == key_byte::enter) {
      open_entry(magazine);
    }
  } while (menu.menu_key != key_byte::escape);
}

}  // namespace gq
