/*
 * Opens the main menu's current item: a picture is shown again after each key until Escape, while
 * a list runs its own loop and then returns at once.
 */
#include "content/content.h"
#include "menu.h"

namespace gq {
void open_section(Magazine& magazine) {
  MenuState& menu = magazine.menu;
  TextConsole& console = magazine.console;
  do {
    // Saved before a list overwrites the shared params, for rearm_main_menu to use.
    menu.main_menu_row = menu.params.current_row;
    const int item = menu.paging.page_offset + menu.params.current_row;
    switch (item) {
      case 19: show_screen_image(console, picture::introduction); break;
      case 20: run_review_list(magazine); return;
      case 21: run_board_ads_list(magazine); return;
      case 22: show_screen_image(console, picture::credits); break;
      default: break;
    }
    console.move_cursor(80, 25);
    magazine.section_key = console.read_key();
  } while (magazine.section_key != key_byte::escape);
}

}  // namespace gq
