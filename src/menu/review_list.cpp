/*
 * Stores the review titles as items 5 to 22 of the shared label table, configures a single column
 * over them and leaves keys and drawing to run_list_loop.
 */
#include "content/content.h"
#include "list_loop.h"
#include "menu.h"

namespace gq {

void run_review_list(Magazine& magazine) {
  MenuState& menu = magazine.menu;
  for (std::size_t i = 0; i < review_titles.size(); ++i) {
    menu.labels.store(review_list_first_row + static_cast<int>(i), review_titles[i]);
  }
  menu.params = MenuParams{
      .current_row = 5,
      .top_row = 5,
      .bottom_row = 22,
      .label_column = 30,
      .bar_background = 1,
      .bar_foreground = 15,
      .item_background = 1,
      .item_foreground = 15,
  };
  // page_offset stays 0 in a single column, so open_article gets the screen row, 5 to 22.
  run_list_loop(magazine, picture::review_list, [](Magazine& m) {
    open_article(m.console, m.reader, m.section_key,
                 m.menu.paging.page_offset + m.menu.params.current_row);
  });
}

}  // namespace gq
