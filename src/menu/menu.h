#pragma once
// The menus: the highlight-bar engine and its shared state, the main menu's sections, the
// review list and the board-ads list.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text_console.h"
#include "reader/reader.h"

namespace gq {

// The eight values that configure the one menu in use. Every menu writes its own values into
// the same record. Colours go to the console as the field's low byte.
struct MenuParams {
  std::int16_t current_row = 0;     // screen row of the bar
  std::int16_t top_row = 0;         // first item row of every menu column
  std::int16_t bottom_row = 0;      // item index of the last item
  std::int16_t label_column = 0;    // screen column of the bar's label
  std::int16_t bar_background = 0;
  std::int16_t bar_foreground = 0;
  std::int16_t item_background = 0;
  std::int16_t item_foreground = 0;
};

// Paging state of the engine: a menu lays its items out in columns of screen rows top_row
// to 24, each further column 24 items on and 13 screen columns to the right.
struct MenuPaging {
  std::int16_t page_offset = 0;
  std::int16_t first_column = 0;
  std::int16_t last_column = 0;
  std::int16_t max_offset = 0;
  std::int16_t prev_row = 0;
  std::int16_t held_row = 0;
  std::int16_t prev_offset = 0;
  std::int16_t held_offset = 0;
  std::int16_t prev_column = 0;
  std::int16_t held_column = 0;
  std::int16_t rows_remaining = 0;
};

// 144 labels indexed 1-144 by item index (screen row + page offset), each at most 22
// characters; a longer text is cut when stored.
class RowLabels {
 public:
  static constexpr int count = 144;
  static constexpr std::size_t max_length = 22;

  void store(int index, std::string_view text);
  // Indices outside 1-144 hold no label, so no menu can read or write past the table.
  std::string_view at(int index) const;

 private:
  struct Label {
    std::array<char, max_length> text{};
    std::uint8_t length = 0;
  };
  std::array<Label, count> labels_{};
};

struct MenuState {
  MenuParams params{};
  MenuPaging paging{};
  RowLabels labels{};
  std::uint8_t menu_key = 0;        // last key byte read by the main menu or a list
  std::int16_t main_menu_row = 19;  // where the main-menu bar comes back
};

// Every long-lived piece of the program's state, one instance, owned by the program.
struct Magazine {
  TextConsole& console;
  MenuState menu{};
  ReaderState reader{};
  std::uint8_t section_key = 0;  // last key byte read inside an open section
};

// Main menu.
void rearm_main_menu(Magazine& magazine);
void run_selection_menu(Magazine& magazine);
void handle_menu_key(Magazine& magazine);

// The engine's moves, shared by every menu. Two layouts that no menu here builds (bottom_row a
// multiple of 24, or top_row below 1 with several columns) can put the bar where no item
// is: such a position shows an empty label, and no index outside 1-144 is ever used.
std::string fetch_row_label(const MenuState& menu);
// The menu column that holds the bar, as a device sees it.
MenuView menu_view(const MenuState& menu);
void move_bar_up(Magazine& magazine);
void move_bar_down(Magazine& magazine);
void move_bar_right(Magazine& magazine);
void move_bar_left(Magazine& magazine);
void redraw_previous_label(Magazine& magazine);

// Sections and lists.
void open_section(Magazine& magazine);
void run_review_list(Magazine& magazine);
void run_board_ads_list(Magazine& magazine);
void show_board_ad(Magazine& magazine);

}  // namespace gq
