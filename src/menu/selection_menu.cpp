/*
 * Runs the main menu and moves the highlight bar, for the lists as well. The bar's item is
 * current_row plus page_offset, and label_column moves along with the offset. Each move saves the
 * old position, changes these values, then draws the new label and the old one. run_selection_menu
 * derives the columns from params, so these must be filled in first, as rearm_main_menu does; it
 * then repeats picture, bar and key until a key ends it.
 */
#include <algorithm>

#include "content/content.h"
#include "menu.h"

namespace gq {
namespace {

constexpr std::int16_t column_rows = 24;   // screen rows of one menu column
constexpr std::int16_t column_width = 13;  // screen columns between menu columns

struct MainMenuLabel {
  std::int16_t row;
  std::string_view text;
};
constexpr std::array<MainMenuLabel, 4> main_menu_labels = {{
    {19, " Introduction "},
    {20, " Ware Reviews "},
    {21, " ZoK Releases "},
    {22, "   Credits    "},
}};

// Must run before a move changes anything, since redraw_previous_label goes back to these three
// values.
void save_position(MenuState& menu) {
  menu.paging.prev_row = menu.params.current_row;
  menu.paging.prev_offset = menu.paging.page_offset;
  menu.paging.prev_column = menu.params.label_column;
}

void write_label_at_bar(Magazine& magazine) {
  const MenuParams& params = magazine.menu.params;
  magazine.console.move_cursor(params.label_column, params.current_row);
  magazine.console.write_text(fetch_row_label(magazine.menu));
}

// Every move ends the same way: the label at the new position in the colours in force, then
// the previous one in the item colours.
void draw_after_move(Magazine& magazine) {
  // The new label comes first because redraw_previous_label switches the console to the item
  // colours and leaves them set.
  write_label_at_bar(magazine);
  redraw_previous_label(magazine);
}

void lay_out_columns(MenuState& menu) {
  MenuPaging& paging = menu.paging;
  const MenuParams& params = menu.params;
  paging.first_column = params.label_column;
  paging.rows_remaining = params.bottom_row;
  paging.max_offset = 0;
  paging.last_column = params.label_column;
  paging.page_offset = 0;
  // With bottom_row 22 the loop never runs and there is one column. With 50 it runs twice:
  // max_offset 48, last_column 26 further right, 2 rows remaining.
  while (paging.rows_remaining >= column_rows) {
    paging.max_offset += column_rows;
    paging.last_column += column_width;
    paging.rows_remaining -= column_rows;
  }
}

}  // namespace

void rearm_main_menu(Magazine& magazine) {
  MenuState& menu = magazine.menu;
  menu.params = MenuParams{
      .current_row = menu.main_menu_row,
      .top_row = 19,
      .bottom_row = 22,
      .label_column = 55,
      .bar_background = 7,
      .bar_foreground = 15,
      .item_background = 7,
      .item_foreground = 0,
  };
  magazine.reader.show_review_header = true;
  // Stored again each time because the review list and the board list use the same table and
  // overwrite items 19 to 22.
  for (const MainMenuLabel& label : main_menu_labels) menu.labels.store(label.row, label.text);
}

std::string fetch_row_label(const MenuState& menu) {
  return std::string(menu.labels.at(menu.params.current_row + menu.paging.page_offset));
}

MenuView menu_view(const MenuState& menu) {
  const MenuParams& params = menu.params;
  const int offset = menu.paging.page_offset;
  // A full column ends at row 24, the last one where the items do: with bottom_row 50, offset 24
  // gives 24 and offset 48 gives 2.
  const int last_row = std::min<int>(column_rows, params.bottom_row - offset);
  int width = 0;
  for (int row = params.top_row; row <= last_row; ++row) {
    width = std::max(width, static_cast<int>(menu.labels.at(row + offset).size()));
  }
  return MenuView{.first_row = params.top_row,
                  .last_row = last_row,
                  .label_column = params.label_column,
                  .label_width = width,
                  .bar_row = params.current_row};
}

void run_selection_menu(Magazine& magazine) {
  MenuState& menu = magazine.menu;
  TextConsole& console = magazine.console;
  // Done once, outside the loop, because it sets page_offset to 0 and would otherwise throw the
  // bar back to the first column after every key.
  lay_out_columns(menu);
  do {
    show_screen_image(console, picture::main_menu);
    // Set on every pass, since a move leaves the item colours in force.
    console.set_foreground(menu.params.bar_foreground);
    console.set_background(menu.params.bar_background);
    write_label_at_bar(magazine);
    console.set_menu(menu_view(menu));
    handle_menu_key(magazine);
  } while (menu.menu_key != key_byte::ctrl_c && menu.menu_key != key_byte::enter &&
           menu.menu_key != key_byte::escape);
}

void handle_menu_key(Magazine& magazine) {
  MenuState& menu = magazine.menu;
  menu.menu_key = magazine.console.read_key();
  // A 0 byte announces an extended key, whose scan code is the next byte.
  if (menu.menu_key == 0) {
    menu.menu_key = magazine.console.read_key();
    switch (menu.menu_key) {
      case scan_code::up: move_bar_up(magazine); break;
      case scan_code::down: move_bar_down(magazine); break;
      case scan_code::right: move_bar_right(magazine); break;
      case scan_code::left: move_bar_left(magazine); break;
      default: break;
    }
  } else if (menu.menu_key == key_byte::enter) {
    // A list reads its keys into menu_key too and ends on Escape, so coming back from one also
    // ends run_selection_menu's loop, without passing through the Escape branch below.
    open_section(magazine);
  } else if (menu.menu_key == key_byte::escape) {
    magazine.console.move_cursor(1, 25);
    magazine.console.end_program(0);
  }
}

void move_bar_up(Magazine& magazine) {
  MenuParams& params = magazine.menu.params;
  MenuPaging& paging = magazine.menu.paging;
  save_position(magazine.menu);
  params.current_row -= 1;
  if (params.current_row < params.top_row && paging.page_offset == 0) {
    // Works out as bottom_row - max_offset: 22 for a single column ending at 22, and 2 for
    // bottom_row 50 with max_offset 48.
    params.current_row =
        static_cast<std::int16_t>(column_rows - (paging.max_offset + column_rows - params.bottom_row));
    paging.page_offset = paging.max_offset;
    params.label_column = paging.last_column;
  }
  // Steps to row 24 of the column on the left. It also follows the wrap above when the last column
  // ends before top_row: with top_row 5 and bottom_row 50, row 2 at offset 48 becomes row 24 at
  // offset 24.
  if (params.current_row < params.top_row && paging.page_offset > column_rows - 1) {
    params.current_row = column_rows;
    paging.page_offset -= column_rows;
    params.label_column -= column_width;
  }
  draw_after_move(magazine);
}

void move_bar_down(Magazine& magazine) {
  MenuParams& params = magazine.menu.params;
  MenuPaging& paging = magazine.menu.paging;
  save_position(magazine.menu);
  params.current_row += 1;
  // Past the last item the bar wraps to the first. This is tested before the column change, which
  // then does not apply because the row is top_row again.
  if (params.current_row + paging.page_offset > params.bottom_row) {
    params.current_row = params.top_row;
    paging.page_offset = 0;
    params.label_column = paging.first_column;
  }
  if (params.current_row > column_rows && paging.page_offset < paging.max_offset) {
    params.current_row = params.top_row;
    paging.page_offset += column_rows;
    params.label_column += column_width;
  }
  draw_after_move(magazine);
}

void move_bar_right(Magazine& magazine) {
  MenuParams& params = magazine.menu.params;
  MenuPaging& paging = magazine.menu.paging;
  save_position(magazine.menu);
  paging.page_offset += column_rows;
  params.label_column += column_width;
  if (paging.page_offset > paging.max_offset) paging.page_offset = paging.max_offset;
  if (params.label_column > paging.last_column) params.label_column = paging.last_column;
  // The last column may be shorter. With bottom_row 50, going right from row 10 at offset 24 would
  // reach item 58, so the step is undone.
  if (params.current_row + paging.page_offset > params.bottom_row) {
    paging.page_offset -= column_rows;
    params.label_column -= column_width;
  }
  draw_after_move(magazine);
}

void move_bar_left(Magazine& magazine) {
  MenuParams& params = magazine.menu.params;
  MenuPaging& paging = magazine.menu.paging;
  save_position(magazine.menu);
  paging.page_offset -= column_rows;
  params.label_column -= column_width;
  // In the first column both values are clamped back and the bar stays put; its label is then
  // redrawn in the item colours until the menu loop paints the bar again.
  if (paging.page_offset < 0) paging.page_offset = 0;
  if (params.label_column < paging.first_column) params.label_column = paging.first_column;
  draw_after_move(magazine);
}

void redraw_previous_label(Magazine& magazine) {
  MenuParams& params = magazine.menu.params;
  MenuPaging& paging = magazine.menu.paging;
  TextConsole& console = magazine.console;
  console.set_foreground(params.item_foreground);
  console.set_background(params.item_background);
  // write_label_at_bar takes its position from the menu state, so the old position is put there
  // for one write and the new one, held here, is restored afterwards.
  paging.held_row = params.current_row;
  paging.held_offset = paging.page_offset;
  paging.held_column = params.label_column;
  params.current_row = paging.prev_row;
  paging.page_offset = paging.prev_offset;
  params.label_column = paging.prev_column;
  write_label_at_bar(magazine);
  console.write_char(8);  // back onto the label's last character
  params.current_row = paging.held_row;
  paging.page_offset = paging.held_offset;
  params.label_column = paging.held_column;
}

}  // namespace gq
