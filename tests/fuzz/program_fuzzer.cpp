// The whole magazine on a ScriptDevice driven by random keys. At every wait (for a key or a
// delay) and at the end, a checking device looks at the program's state: the cursor on the
// screen, the bar on an item of the menu in use, every label index in 1-144, the article's
// view offset within its limits and the viewport inside what the article loaded. The reader
// asserts the last one at each read as well.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/magazine.h"
#include "console/script_device.h"
#include "menu/menu.h"
#include "reader/article_table.h"

namespace gq {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

struct MenuLayout {
  std::int16_t top_row;
  std::int16_t bottom_row;
  std::int16_t label_column;
};
// The three menus: main menu, review list, board list.
constexpr std::array<MenuLayout, 3> menu_layouts = {{{19, 22, 55}, {5, 22, 30}, {18, 22, 46}}};

constexpr int shown_chars = 1200;  // the viewport's 15 lines of 80
constexpr int deepest_margin = 1840;

void check_menu(const MenuState& menu) {
  const MenuParams& params = menu.params;
  const MenuPaging& paging = menu.paging;
  require(menu.main_menu_row >= 19 && menu.main_menu_row <= 22, "main-menu row");
  if (params.bottom_row == 0) return;  // not armed yet: the intro
  bool known = false;
  for (const MenuLayout& layout : menu_layouts) {
    known = known || (layout.top_row == params.top_row && layout.bottom_row == params.bottom_row &&
                      layout.label_column == paging.first_column);
  }
  require(known, "a menu layout no menu sets");
  const int item = params.current_row + paging.page_offset;
  require(item >= params.top_row && item <= params.bottom_row, "the bar off the menu's items");
  require(item >= 1 && item <= RowLabels::count, "label index outside 1-144");
  require(params.current_row >= params.top_row && params.current_row <= 24, "the bar's row");
  require(paging.page_offset >= 0 && paging.page_offset <= paging.max_offset, "page offset");
  require(params.label_column >= paging.first_column && params.label_column <= paging.last_column,
          "the bar's column");
  // The position redraw_previous_label goes back to: none before the first move.
  const int previous = paging.prev_row + paging.prev_offset;
  require(previous == 0 || (previous >= 1 && previous <= RowLabels::count), "previous label index");
}

void check_reader(const ReaderState& reader) {
  if (reader.article_length == 0) return;  // nothing opened yet
  bool listed = false;
  for (const ArticleEntry& entry : article_table) listed = listed || entry.length == reader.article_length;
  require(listed, "an article length the table does not have");
  require(reader.body_skip == 0 || reader.body_skip == 560, "body skip");
  require(reader.view_top >= 0 && reader.view_top <= reader.article_length - deepest_margin,
          "view offset outside the article");
  require(reader.view_top % 80 == 0, "view offset between lines");
  require(reader.view_buffer.loaded() <= reader.article_length, "loaded more than the article");
  require(reader.body_skip + reader.view_top + shown_chars <= reader.view_buffer.loaded(),
          "the viewport reaches past what was loaded");
}

class CheckingDevice final : public ConsoleDevice {
 public:
  ScriptDevice script;

  void watch(const Magazine& magazine) { magazine_ = &magazine; }

  void present(const Frame& frame) override { script.present(frame); }
  std::optional<PcKey> wait_key() override {
    check();
    return script.wait_key();
  }
  bool key_waiting() override { return script.key_waiting(); }
  void wait_ms(int ms) override {
    check();
    script.wait_ms(ms);
  }
  std::uint64_t time_seed() override { return script.time_seed(); }
  bool break_requested() override { return script.break_requested(); }
  void discard_keys() override { script.discard_keys(); }
  void finish(const Frame& frame) override {
    script.present(frame);
    check();
    script.finish(frame);
  }

 private:
  void check() const {
    const Cursor cursor = script.latest_frame().cursor;
    require(cursor.column >= 1 && cursor.column <= 80 && cursor.row >= 1 && cursor.row <= 25, "cursor off screen");
    if (magazine_ == nullptr) return;
    const Window window = magazine_->console.active_window();
    require(window.x1 >= 1 && window.x1 <= window.x2 && window.x2 <= 80 && window.y1 >= 1 &&
                window.y1 <= window.y2 && window.y2 <= 25,
            "window");
    check_menu(magazine_->menu);
    check_reader(magazine_->reader);
  }

  const Magazine* magazine_ = nullptr;
};

// The keys the magazine binds are one byte each, so the fuzzer reaches the deep screens
// soon: u d l r h e p n for the arrows and paging keys, E Enter, x Escape, c Ctrl+C, b
// Ctrl-Break, w half a second without keys. 0xFF takes the next two bytes as any key; any
// other byte is that character.
void type_keys(ScriptDevice& script, const std::uint8_t* data, std::size_t size) {
  std::int64_t at_ms = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::optional<PcKey> key;
    switch (data[i]) {
      case 'u': key = keys::up; break;
      case 'd': key = keys::down; break;
      case 'l': key = keys::left; break;
      case 'r': key = keys::right; break;
      case 'h': key = keys::home; break;
      case 'e': key = keys::end; break;
      case 'p': key = keys::page_up; break;
      case 'n': key = keys::page_down; break;
      case 'E': key = keys::enter; break;
      case 'x': key = keys::escape; break;
      case 'c': key = keys::ctrl_c; break;
      case 'b': script.press_break(); break;
      case 'w': at_ms += 500; break;
      case 0xFF:
        if (i + 2 < size) key = PcKey{data[i + 1], data[i + 2]};
        i += 2;
        break;
      default: key = plain_key(data[i]); break;
    }
    if (key) script.type_at(at_ms, *key);
  }
}

}  // namespace
}  // namespace gq

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gq::CheckingDevice device;
  // The checks look at the program's state at every wait; a copy of every screen is not needed.
  device.script.stop_recording();
  gq::type_keys(device.script, data, size);
  gq::TextConsole console(device);
  gq::Magazine magazine{console};
  device.watch(magazine);
  const int exit_code = gq::run_magazine(magazine);
  gq::require(exit_code == 0 || exit_code == 255, "exit code");
  gq::require(device.script.final_frame().has_value(), "ended without showing its last screen");
  return 0;
}
