/*
 * Converts between the device's C++ types and the plain ints, doubles and pointers that the
 * JavaScript functions accept. It keeps no state of its own: input, clocks and the break flag are
 * asked for on every call, and frames, waits, seed and keys are passed straight out.
 */
#include "emscripten_page.h"

#include <array>
#include <cstddef>

// Implemented in page_glue.js. The two that suspend are listed in ASYNCIFY_IMPORTS.
extern "C" {
void gq_page_show(const std::uint8_t* cells, int cursor_column, int cursor_row, const int* menu);
int gq_page_take_input(char* buffer, int capacity, double* at_ms);
void gq_page_wait_input(double timeout_ms);
void gq_page_sleep(int ms);
double gq_page_now_ms();
double gq_page_wall_clock_ms();
int gq_page_break_pressed();
void gq_page_drop_input();
void gq_page_record_wait(int kind);
void gq_page_record_seed(std::uint32_t high, std::uint32_t low);
void gq_page_record_key(int character, int scan_code, double program_ms);
void gq_page_ended();
}

namespace gq {

// The menu goes as five numbers (MenuView's fields in order), or none.
void EmscriptenPage::show(const Frame& frame, const std::optional<MenuView>& menu) {
  // This array lives only until show returns, so the glue has to read the numbers during the call.
  std::array<int, 5> fields{};
  if (menu) {
    fields = {menu->first_row, menu->last_row, menu->label_column, menu->label_width,
              menu->bar_row};
  }
  gq_page_show(frame.cells.data(), frame.cursor.column, frame.cursor.row,
               menu ? fields.data() : nullptr);
}

// The page hands over one key's bytes at a time (a few bytes: the string needs no heap).
std::optional<PageInput> EmscriptenPage::take_input() {
  std::array<char, 64> buffer{};
  double at_ms = 0;
  const int length = gq_page_take_input(buffer.data(), static_cast<int>(buffer.size()), &at_ms);
  // Only a negative length means no input; 0 would give a present but empty PageInput.
  if (length < 0) return std::nullopt;
  return PageInput{std::string(buffer.data(), static_cast<std::size_t>(length)),
                   static_cast<std::int64_t>(at_ms)};
}

// A negative timeout means none.
void EmscriptenPage::wait_input(std::optional<std::int64_t> timeout_ms) {
  // A timeout of 0, which the device passes once a key decoder deadline has gone by, stays
  // distinct from no limit.
  gq_page_wait_input(timeout_ms ? static_cast<double>(*timeout_ms) : -1.0);
}

void EmscriptenPage::sleep_ms(int ms) { gq_page_sleep(ms); }

// Cut to whole milliseconds just as take_input cuts at_ms, so the two can be compared.
std::int64_t EmscriptenPage::now_ms() { return static_cast<std::int64_t>(gq_page_now_ms()); }

std::uint64_t EmscriptenPage::wall_clock_ms() {
  return static_cast<std::uint64_t>(gq_page_wall_clock_ms());
}

bool EmscriptenPage::break_pressed() { return gq_page_break_pressed() != 0; }

void EmscriptenPage::drop_input() { gq_page_drop_input(); }

void EmscriptenPage::record_wait(PageWait kind) {
  gq_page_record_wait(kind == PageWait::key ? 0 : 1);
}

void EmscriptenPage::record_seed(std::uint64_t seed) {
  // Sent as two 32-bit halves, so no bit is lost to a double's 53-bit precision: 0x100000002 goes
  // as high 1, low 2.
  gq_page_record_seed(static_cast<std::uint32_t>(seed >> 32), static_cast<std::uint32_t>(seed));
}

void EmscriptenPage::record_key(PcKey key, std::int64_t program_ms) {
  gq_page_record_key(key.character, key.scan_code, static_cast<double>(program_ms));
}

void EmscriptenPage::ended() { gq_page_ended(); }

}  // namespace gq
