#include "content/content.h"
#include "list_loop.h"
#include "menu.h"

namespace gq {
void run_board_ads_list(Magazine& magazine) {
  MenuState& menu = magazine.menu;
  for (std::size_t i = 0; i < board_names.size(); ++i) {
    menu.labels.store(board_list_first_row + static_cast<int>(i), board_names[i]);
  }
  menu.params = MenuParams{
      .current_row = 18,
      .top_row = 18,
      .bottom_row = 22,
      .label_column = 46,
      .bar_background = 7,
      .bar_foreground = 15,
      .item_background = 7,
      .item_foreground = 15,
  };
  run_list_loop(magazine, picture::board_list, show_board_ad);
}

// The advertisement is shown undecorated: no colour, no text, and the cursor stays where the
// list left it.
void show_board_ad(Magazine& magazine) {
  do {
    const int item = magazine.menu.paging.page_offset + magazine.menu.params.current_row;
    if (item >= 18 && item <= 22) {
      show_screen_image(magazine.console, item - 13);
    }
    magazine.section_key = magazine.console.read_key();
  } while (magazine.section_key != key_byte::escape);
}

}  // namespace gq
