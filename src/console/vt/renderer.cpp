#include "renderer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "console/cp437.h"

namespace gq {
namespace {

constexpr std::string_view sync_begin = "\033[?2026h";
constexpr std::string_view sync_end = "\033[?2026l";
constexpr std::string_view clear_screen = "\033[0m\033[H\033[2J";
constexpr std::string_view show_cursor = "\033[?25h";
constexpr std::size_t row_bytes = screen_columns * 2;

struct Utf8 {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

constexpr Utf8 encode_utf8(char32_t code_point) {
  Utf8 u{};
  if (code_point < 0x80) {
    u.bytes[0] = static_cast<char>(code_point);
    u.size = 1;
  } else if (code_point < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    u.size = 2;
  } else {  // code page 437 lies wholly in the Basic Multilingual Plane
    u.bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    u.size = 3;
  }
  return u;
}

constexpr std::array<Utf8, 256> utf8_glyphs = [] {
  std::array<Utf8, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = encode_utf8(cp437_to_unicode[i]);
  return table;
}();

// The glyphs whose character has the Emoji property: reference/NOTES.md names eight
// (1 3 4 5 6 18 19 29); Unicode's emoji data gives it to the male and female signs (11, 12)
// as well.
constexpr std::array<bool, 256> wide_risk = [] {
  std::array<bool, 256> table{};
  for (const std::size_t glyph : {1u, 3u, 4u, 5u, 6u, 11u, 12u, 18u, 19u, 29u}) table[glyph] = true;
  return table;
}();

// Source: reference/vga-palette.tsv (hex, ansi16, xterm256 columns), by PC colour number.
struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t ansi16 = 0;  // foreground SGR; the background is 10 more
  std::uint8_t xterm256 = 0;
};

constexpr std::array<PaletteEntry, 16> vga_palette = {{
    {0x00, 0x00, 0x00, 30, 16},   // 0 black
    {0x00, 0x00, 0xAA, 34, 19},   // 1 blue
    {0x00, 0xAA, 0x00, 32, 34},   // 2 green
    {0x00, 0xAA, 0xAA, 36, 37},   // 3 cyan
    {0xAA, 0x00, 0x00, 31, 124},  // 4 red
    {0xAA, 0x00, 0xAA, 35, 127},  // 5 magenta
    {0xAA, 0x55, 0x00, 33, 130},  // 6 brown
    {0xAA, 0xAA, 0xAA, 37, 248},  // 7 light gray
    {0x55, 0x55, 0x55, 90, 240},  // 8 dark gray
    {0x55, 0x55, 0xFF, 94, 63},   // 9 light blue
    {0x55, 0xFF, 0x55, 92, 83},   // 10 light green
    {0x55, 0xFF, 0xFF, 96, 87},   // 11 light cyan
    {0xFF, 0x55, 0x55, 91, 203},  // 12 light red
    {0xFF, 0x55, 0xFF, 95, 207},  // 13 light magenta
    {0xFF, 0xFF, 0x55, 93, 227},  // 14 yellow
    {0xFF, 0xFF, 0xFF, 97, 231},  // 15 white
}};

int digit_count(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// A sequence with one count parameter, which may be left out when it is 1.
int counted_cost(int n) { return n == 1 ? 3 : 3 + digit_count(n); }

void append_number(std::string& out, int n) {
  std::array<char, 12> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  out.append(buffer.data(), result.ptr);
}

void append_counted(std::string& out, int n, char final_byte) {
  out += "\033[";
  if (n != 1) append_number(out, n);
  out += final_byte;
}

void append_cup(std::string& out, int row, int column) {
  out += "\033[";
  if (row != 1 || column != 1) append_number(out, row);
  if (column != 1) {
    out += ';';
    append_number(out, column);
  }
  out += 'H';
}

int cup_cost(int row, int column) {
  if (row == 1 && column == 1) return 3;
  return column == 1 ? 3 + digit_count(row) : 4 + digit_count(row) + digit_count(column);
}

std::string colour_code(ColourMode mode, std::size_t colour, bool background) {
  const PaletteEntry& entry = vga_palette[colour];
  std::string code;
  switch (mode) {
    case ColourMode::truecolor:
      code = background ? "48;2;" : "38;2;";
      append_number(code, entry.red);
      code += ';';
      append_number(code, entry.green);
      code += ';';
      append_number(code, entry.blue);
      break;
    case ColourMode::xterm256:
      code = background ? "48;5;" : "38;5;";
      append_number(code, entry.xterm256);
      break;
    case ColourMode::ansi16:
      append_number(code, entry.ansi16 + (background ? 10 : 0));
      break;
  }
  return code;
}

// The SGR parameters of every colour, worked out once: [mode][background][colour].
const std::array<std::array<std::array<std::string, 16>, 2>, 3>& colour_codes() {
  static const auto codes = [] {
    std::array<std::array<std::array<std::string, 16>, 2>, 3> table{};
    for (const ColourMode mode :
         {ColourMode::truecolor, ColourMode::xterm256, ColourMode::ansi16}) {
      for (std::size_t colour = 0; colour < 16; ++colour) {
        table[static_cast<std::size_t>(mode)][0][colour] = colour_code(mode, colour, false);
        table[static_cast<std::size_t>(mode)][1][colour] = colour_code(mode, colour, true);
      }
    }
    return table;
  }();
  return codes;
}

void append_colour(std::string& out, ColourMode mode, int colour, bool background) {
  out += colour_codes()[static_cast<std::size_t>(mode)][background ? 1 : 0]
                       [static_cast<std::size_t>(colour)];
}

bool is_blank(std::uint8_t glyph) { return glyph == 0 || glyph == ' '; }

// Cells look the same where glyph and background agree and so do foreground and blink, which
// a blank does not show; the cursor, though, may be drawn in its cell's foreground colour.
bool looks_same(std::uint8_t glyph_a, std::uint8_t attr_a, std::uint8_t glyph_b,
                std::uint8_t attr_b, bool under_cursor) {
  if (glyph_a == glyph_b && attr_a == attr_b) return true;
  return !under_cursor && is_blank(glyph_a) && is_blank(glyph_b) && ((attr_a ^ attr_b) & 0x70) == 0;
}

bool cursor_at(const Frame& frame, int row, int column) {
  return frame.cursor.row == row && frame.cursor.column == column;
}

std::size_t cell_index(int row, int column) {
  return static_cast<std::size_t>((row - 1) * screen_columns + (column - 1));
}

// A row as it looks: blanks as spaces with only their background, so that rows equal to the
// eye hash and compare equal.
using RowLook = std::array<std::uint8_t, row_bytes>;

RowLook row_look(const std::uint8_t* row) {
  RowLook look{};
  for (std::size_t at = 0; at < row_bytes; at += 2) {
    const bool blank = is_blank(row[at]);
    look[at] = blank ? ' ' : row[at];
    look[at + 1] = blank ? (row[at + 1] & 0x70) : row[at + 1];
  }
  return look;
}

std::uint64_t row_hash(const RowLook& row) {
  std::uint64_t hash = 0x243F6A8885A308D3ULL;
  for (std::size_t at = 0; at < row_bytes; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, row.data() + at, 8);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29;
  }
  return hash;
}

// Rows [top, bottom] whose content moved up by `shift` rows (down when negative).
struct ScrollBand {
  int top = 0;
  int bottom = 0;
  int shift = 0;
};

bool row_known(const ShownScreen& shown, int row) {
  const auto first = shown.known.begin() + static_cast<std::ptrdiff_t>(cell_index(row, 1));
  return std::all_of(first, first + screen_columns, [](bool known) { return known; });
}

// The attribute most blanks of rows [first, last] have (blink aside).
std::uint8_t commonest_blank(const Frame& frame, int first = 1, int last = screen_rows) {
  std::array<int, 128> count{};
  for (std::size_t at = cell_offset(1, first); at < cell_offset(1, last + 1); at += 2) {
    if (is_blank(frame.cells[at])) ++count[frame.cells[at + 1] & 0x7F];
  }
  return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

// Cells of the frame's row `row` that need drawing if the terminal shows its row `from` there.
int row_cost(const ShownScreen& shown, const Frame& frame, int row, int from) {
  const std::uint8_t* shown_row = &shown.cells[cell_offset(1, from)];
  const std::uint8_t* frame_row = &frame.cells[cell_offset(1, row)];
  const bool known = row_known(shown, from);
  if (known && std::memcmp(shown_row, frame_row, row_bytes) == 0) return 0;
  int cost = 0;
  for (int column = 1; column <= screen_columns; ++column) {
    const std::size_t c = static_cast<std::size_t>(column - 1) * 2;
    const bool same = shown_row[c] == frame_row[c] && shown_row[c + 1] == frame_row[c + 1];
    if (same && known) continue;
    const bool cell_known = known || shown.known[cell_index(from, column)];
    cost += !cell_known || !looks_same(shown_row[c], shown_row[c + 1], frame_row[c],
                                       frame_row[c + 1], cursor_at(frame, row, column))
                ? 1
                : 0;
  }
  return cost;
}

// Cells of each row that need drawing, as the terminal shows it now; [0] unused.
using RowCosts = std::array<int, screen_rows + 1>;

RowCosts plain_costs(const ShownScreen& shown, const Frame& frame) {
  RowCosts costs{};
  for (int row = 1; row <= screen_rows; ++row) {
    costs[static_cast<std::size_t>(row)] = row_cost(shown, frame, row, row);
  }
  return costs;
}

// The shifts that changed rows found elsewhere on the old screen vote for, most votes first.
std::vector<int> voted_shifts(const ShownScreen& shown, const Frame& frame, const RowCosts& plain) {
  constexpr std::size_t rows = screen_rows;
  std::array<bool, rows> changed{};
  int changed_rows = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    changed[r] = plain[r + 1] != 0;
    changed_rows += changed[r] ? 1 : 0;
  }
  if (changed_rows < 2) return {};  // one row is cheaper to draw than to look for
  std::array<RowLook, rows> old_look{};
  std::array<RowLook, rows> new_look{};
  std::array<std::uint64_t, rows> old_hash{};
  std::array<std::uint64_t, rows> new_hash{};
  std::array<bool, rows> usable{};
  for (std::size_t r = 0; r < rows; ++r) {
    usable[r] = row_known(shown, static_cast<int>(r) + 1);
    old_look[r] = row_look(&shown.cells[r * row_bytes]);
    new_look[r] = row_look(&frame.cells[r * row_bytes]);
    old_hash[r] = row_hash(old_look[r]);
    new_hash[r] = row_hash(new_look[r]);
  }
  // votes[rows + d]: changed rows that look like the old row d rows below them. A row found
  // in k places (a blank one, say) gives each a k-th of a vote: rows of text, found once,
  // say where the view went.
  std::array<int, 2 * rows> votes{};
  constexpr int whole_vote = 5040;  // divisible by 1 to 10
  for (std::size_t i = 0; i < rows; ++i) {
    if (!changed[i]) continue;
    std::array<std::size_t, rows> found{};
    std::size_t places = 0;
    for (std::size_t j = 0; j < rows; ++j) {
      if (j != i && usable[j] && old_hash[j] == new_hash[i] && old_look[j] == new_look[i]) {
        found[places++] = j;
      }
    }
    for (std::size_t k = 0; k < places; ++k) {
      votes[rows + found[k] - i] +=
          whole_vote / static_cast<int>(std::min<std::size_t>(places, 10));
    }
  }
  std::vector<int> shifts;
  for (std::size_t k = 1; k < votes.size(); ++k) {
    if (votes[k] > 0) shifts.push_back(static_cast<int>(k) - screen_rows);
  }
  std::sort(shifts.begin(), shifts.end(), [&](int a, int b) {
    const int va = votes[static_cast<std::size_t>(a + screen_rows)];
    const int vb = votes[static_cast<std::size_t>(b + screen_rows)];
    return va != vb ? va > vb : std::abs(a) < std::abs(b);
  });
  if (shifts.size() > 3) shifts.resize(3);
  return shifts;
}

// For each voted shift, the band that leaves the fewest cells to draw, counting the rows the
// shift brings in; the best of them. A candidate only: the caller keeps it if it costs less.
std::optional<ScrollBand> find_scroll(const ShownScreen& shown, const Frame& frame,
                                      const RowCosts& costs) {
  const std::vector<int> shifts = voted_shifts(shown, frame, costs);
  if (shifts.empty()) return std::nullopt;
  // Prefix sums over rows 1-25 of the plain costs; a row scrolled in is drawn whole.
  std::array<int, screen_rows + 1> plain{};
  std::array<int, screen_rows + 1> scrolled_in{};
  for (int r = 1; r <= screen_rows; ++r) {
    const auto i = static_cast<std::size_t>(r);
    plain[i] = plain[i - 1] + costs[i];
    scrolled_in[i] = scrolled_in[i - 1] + screen_columns;
  }
  std::optional<ScrollBand> best;
  int best_gain = 0;
  for (const int shift : shifts) {
    const int n = std::abs(shift);
    std::array<int, screen_rows + 1> moved{};
    for (int r = 1; r <= screen_rows; ++r) {
      const int from = r + shift;
      const int cost =
          from >= 1 && from <= screen_rows ? row_cost(shown, frame, r, from) : screen_columns;
      moved[static_cast<std::size_t>(r)] = moved[static_cast<std::size_t>(r - 1)] + cost;
    }
    const auto sum = [](const std::array<int, screen_rows + 1>& prefix, int from, int to) {
      return from > to ? 0
                       : prefix[static_cast<std::size_t>(to)] -
                             prefix[static_cast<std::size_t>(from - 1)];
    };
    for (int top = 1; top <= screen_rows; ++top) {
      for (int bottom = top + n; bottom <= screen_rows; ++bottom) {
        const int after =
            shift > 0 ? sum(moved, top, bottom - n) + sum(scrolled_in, bottom - n + 1, bottom)
                      : sum(moved, top + n, bottom) + sum(scrolled_in, top, top + n - 1);
        const int gain = sum(plain, top, bottom) - after;
        if (gain > best_gain) {
          best_gain = gain;
          best = ScrollBand{top, bottom, shift};
        }
      }
    }
  }
  return best;
}

// What the terminal's size allows (see Renderer::set_terminal_size).
struct TerminalExtent {
  bool column_80_is_last = true;
  bool erase_stays_inside = false;
  bool clear_stays_inside = false;
};

// Writes one frame's changes, keeping `shown` in step with what the terminal will show.
class FrameWriter {
 public:
  FrameWriter(ShownScreen& shown, const Frame& frame, const RenderOptions& options,
              TerminalExtent extent, std::string& out)
      : shown_(shown),
        frame_(frame),
        options_(options),
        column_80_is_last_(extent.column_80_is_last),
        extent_(extent),
        out_(out) {}

  bool may_erase_characters() const {
    return options_.repeat_and_erase || options_.erase_characters;
  }

  // Draws every row that changed; stops early, returning false, once `limit` bytes are out.
  bool draw_rows(std::size_t limit = std::string::npos) {
    for (int row = 1; row <= screen_rows; ++row) {
      draw_row(row);
      if (out_.size() >= limit) return false;
    }
    // What an EL erased past its run, in other colours, is drawn last: the pen changes for it
    // once, not twice on every such row.
    for (int row = 1; row <= screen_rows; ++row) {
      if (!redraw_later_[static_cast<std::size_t>(row)]) continue;
      draw_row(row);
      if (out_.size() >= limit) return false;
    }
    return true;
  }
  void park_cursor() { move_to(frame_.cursor.row, frame_.cursor.column); }
  // ED in `attr`: every cell a blank in its colours (the terminal fills in the pen's).
  void clear_in(std::uint8_t attr) {
    set_pen(attr);
    out_ += "\033[2J";
    for (std::size_t at = 0; at < screen_bytes; at += 2) {
      shown_.cells[at] = ' ';
      shown_.cells[at + 1] = attr;
    }
    shown_.known.fill(true);
  }
  void scroll(const ScrollBand& band);

 private:
  // A flag per column, 1-based.
  class RowFlags {
   public:
    bool& operator[](int column) { return flags_[static_cast<std::size_t>(column)]; }
    bool operator[](int column) const { return flags_[static_cast<std::size_t>(column)]; }

   private:
    std::array<bool, screen_columns + 2> flags_{};
  };

  std::uint8_t glyph(int row, int column) const { return frame_.cells[cell_offset(column, row)]; }
  std::uint8_t attribute(int row, int column) const {
    return frame_.cells[cell_offset(column, row) + 1];
  }
  bool needs_drawing(int row, int column) const;
  std::uint8_t attribute_to_draw(int row, int column) const;
  std::uint8_t pen() const;
  bool pen_known() const { return shown_.fg >= 0 && shown_.bg >= 0 && shown_.blink >= 0; }
  void mark(int row, int column, std::uint8_t attr);

  void draw_row(int row);
  bool erase_line(int row, int column, RowFlags& need, int& declined_until);
  int erase_run(int row, int column, const RowFlags& need, bool corner);
  int draw_cells(int row, int column, const RowFlags& need, int last_column);
  void draw_corner(int row);
  void put_glyph(int row, int column);
  void set_pen(std::uint8_t attr);
  void move_to(int row, int column);
  int overwrite_cost(int row, int from, int to) const;

  ShownScreen& shown_;
  const Frame& frame_;
  const RenderOptions& options_;
  bool column_80_is_last_ = true;
  TerminalExtent extent_;
  std::string& out_;
  std::array<bool, screen_rows + 1> redraw_later_{};
};

bool FrameWriter::needs_drawing(int row, int column) const {
  const std::size_t at = cell_offset(column, row);
  return !shown_.known[cell_index(row, column)] ||
         !looks_same(shown_.cells[at], shown_.cells[at + 1], frame_.cells[at], frame_.cells[at + 1],
                     cursor_at(frame_, row, column));
}

std::uint8_t FrameWriter::pen() const {
  return static_cast<std::uint8_t>(shown_.fg | (shown_.bg << 4) | (shown_.blink << 7));
}

// A blank takes the pen's foreground and blink, which it does not show, so that drawing it
// changes only the background; any other cell is drawn as the frame has it.
std::uint8_t FrameWriter::attribute_to_draw(int row, int column) const {
  const std::uint8_t attr = attribute(row, column);
  if (!is_blank(glyph(row, column)) || cursor_at(frame_, row, column) || !pen_known()) return attr;
  return static_cast<std::uint8_t>((pen() & 0x8F) | (attr & 0x70));
}

void FrameWriter::mark(int row, int column, std::uint8_t attr) {
  const std::size_t at = cell_offset(column, row);
  shown_.cells[at] = frame_.cells[at];
  shown_.cells[at + 1] = attr;
  shown_.known[cell_index(row, column)] = true;
}

void FrameWriter::draw_row(int row) {
  const std::size_t at = cell_offset(1, row);
  if (std::memcmp(&shown_.cells[at], &frame_.cells[at], row_bytes) == 0 && row_known(shown_, row))
    return;
  RowFlags need{};
  bool any = false;
  for (int column = 1; column <= screen_columns; ++column) {
    need[column] = need[column] || needs_drawing(row, column);
    // A glyph drawn wide covers its right neighbour, which is therefore drawn again.
    if (need[column] && may_draw_wide(glyph(row, column))) need[column + 1] = true;
    any = any || need[column];
  }
  if (!any) return;
  // Printing the last column leaves the cursor in the pending-wrap state, where a glyph drawn
  // wide wraps (and on row 25 scrolls), as does any glyph on a terminal without deferred wrap.
  // So such a glyph is printed at 79 and pushed over by an insert, and 79 is printed after it.
  bool corner = false;
  const auto check_corner = [&] {
    corner =
        column_80_is_last_ && need[80] && (row == screen_rows || may_draw_wide(glyph(row, 80)));
    if (corner) need[79] = true;
  };
  check_corner();
  int declined_until = 1;
  int column = 1;
  while (column <= screen_columns) {
    if (!need[column]) {
      ++column;
      continue;
    }
    if (column >= declined_until && erase_line(row, column, need, declined_until)) {
      check_corner();
      continue;
    }
    if (may_erase_characters() && options_.background_colour_erase) {
      if (const int erased = erase_run(row, column, need, corner); erased > 0) {
        if (column + erased > screen_columns) corner = false;
        column += erased;
        continue;
      }
    }
    if (corner && column == screen_columns - 1) {
      move_to(row, column);
      draw_corner(row);
      return;
    }
    move_to(row, column);
    column += draw_cells(row, column, need, corner ? screen_columns - 2 : screen_columns);
  }
}

// EL from `column` over a run of blanks in one background (erased cells take the pen's), when
// that is cheaper than printing them. Where the row goes on after the run, what follows is
// erased too and drawn again, so it is taken only when the run is long enough to pay for
// that. EL moves nothing and cannot wrap. Returns whether it erased.
bool FrameWriter::erase_line(int row, int column, RowFlags& need, int& declined_until) {
  if (!options_.background_colour_erase || !extent_.erase_stays_inside ||
      !is_blank(glyph(row, column))) {
    return false;
  }
  const int bg = attribute(row, column) & 0x70;
  int end = column;
  int blanks = 0;
  while (end <= screen_columns && is_blank(glyph(row, end)) && (attribute(row, end) & 0x70) == bg) {
    blanks += need[end] ? 1 : 0;
    ++end;
  }
  // A run inside the row is ECH's, where ECH may be used: it erases no more than the run.
  if (end <= screen_columns && may_erase_characters()) {
    declined_until = end;
    return false;
  }
  // Drawing again what follows the run: its glyphs, a move there and one more SGR or two.
  int redraw = 0;
  for (int c = end; c <= screen_columns; ++c) {
    if (!need[c]) redraw += static_cast<int>(utf8_glyphs[glyph(row, c)].size);
  }
  if (end <= screen_columns) redraw += 6 + 2 * 12;
  if (blanks <= 3 + redraw) {
    declined_until = end;  // later in the run there are fewer blanks for the same redraw
    return false;
  }
  move_to(row, column);
  // The cursor's cell keeps its colours: a terminal may draw the cursor in them.
  const bool cursor_in_run =
      frame_.cursor.row == row && frame_.cursor.column >= column && frame_.cursor.column < end;
  set_pen(cursor_in_run ? attribute(row, frame_.cursor.column) : attribute_to_draw(row, column));
  out_ += "\033[K";
  const std::uint8_t erased = pen();
  for (int c = column; c <= screen_columns; ++c) {
    mark(row, c, erased);
    shown_.cells[cell_offset(c, row)] = ' ';
    need[c] = c >= end && needs_drawing(row, c);
    if (need[c] && attribute_to_draw(row, c) != erased) {
      need[c] = false;
      redraw_later_[static_cast<std::size_t>(row)] = true;
    }
  }
  return true;
}

// ECH over a run of blanks, when that and the move past them is cheaper than spaces.
// Returns the cells erased, or 0.
int FrameWriter::erase_run(int row, int column, const RowFlags& need, bool corner) {
  if (!is_blank(glyph(row, column))) return 0;
  const std::uint8_t attr = attribute_to_draw(row, column);
  // Blanks that already show right may be erased again with the others.
  int n = 0;
  int needed = 0;
  while (column + n <= screen_columns && is_blank(glyph(row, column + n)) &&
         attribute_to_draw(row, column + n) == attr) {
    needed += need[column + n] ? 1 : 0;
    ++n;
  }
  while (n > 0 && !need[column + n - 1]) --n;
  // Column 79 goes with the corner unless the erase covers column 80 as well.
  if (corner && column + n - 1 == screen_columns - 1) {
    --n;
    --needed;
  }
  if (n < 2) return 0;
  int next = column + n;
  while (next <= screen_columns && !need[next]) ++next;
  const int move_after = next == column + n ? counted_cost(n) : 0;
  if (3 + digit_count(n) + move_after >= needed) return 0;
  move_to(row, column);
  set_pen(attr);
  append_counted(out_, n, 'X');
  for (int k = 0; k < n; ++k) mark(row, column + k, attr);
  return n;  // ECH leaves the cursor where it was
}

// Prints the cell at `column` (the cursor is there) and, with REP, the run of equal cells
// after it up to `last_column`. Returns the cells drawn.
int FrameWriter::draw_cells(int row, int column, const RowFlags& need, int last_column) {
  put_glyph(row, column);
  const std::uint8_t g = glyph(row, column);
  // tmux repeats only an ASCII character and silently drops a REP after any other glyph.
  if (!options_.repeat_and_erase || utf8_glyphs[g].size != 1) return 1;
  const std::uint8_t attr = pen();
  int k = 0;
  while (column + k + 1 <= last_column && need[column + k + 1] && glyph(row, column + k + 1) == g &&
         attribute_to_draw(row, column + k + 1) == attr) {
    ++k;
  }
  if (k == 0 || counted_cost(k) >= k * static_cast<int>(utf8_glyphs[g].size)) return 1;
  append_counted(out_, k, 'b');
  for (int i = 1; i <= k; ++i) mark(row, column + i, attr);
  const int next = column + k + 1;
  // Some terminals (libvterm 0.1.4) leave a REP that stops just short of the last column in
  // the pending-wrap state, so there too only an absolute column is safe.
  shown_.column =
      next > screen_columns || (next == screen_columns && column_80_is_last_) ? 0 : next;
  return k + 1;
}

// The cursor is at column 79: print 80's glyph here, step back, insert a blank to push it
// into column 80, then print 79's. The cursor never stands past column 80.
void FrameWriter::draw_corner(int row) {
  const int last = screen_columns;
  const std::uint8_t g = glyph(row, last);
  set_pen(attribute_to_draw(row, last));
  out_ += glyph_utf8(g);
  out_ += may_draw_wide(g) ? "\033[79G" : "\033[D";
  out_ += "\033[@";
  mark(row, last, pen());
  shown_.column = last - 1;
  put_glyph(row, last - 1);
}

void FrameWriter::put_glyph(int row, int column) {
  const std::uint8_t g = glyph(row, column);
  set_pen(attribute_to_draw(row, column));
  out_ += glyph_utf8(g);
  mark(row, column, pen());
  // After a glyph that may have drawn wide, or in column 80 (pending wrap), only an absolute
  // column is safe.
  shown_.column = may_draw_wide(g) || column == screen_columns ? 0 : column + 1;
}

// One SGR with only what changed.
void FrameWriter::set_pen(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const int blink = attr >> 7;
  if (fg == shown_.fg && bg == shown_.bg && blink == shown_.blink) return;
  out_ += "\033[";
  bool first = true;
  const auto separate = [&] {
    if (!first) out_ += ';';
    first = false;
  };
  if (blink != shown_.blink) {
    separate();
    out_ += blink != 0 ? "5" : "25";
  }
  if (fg != shown_.fg) {
    separate();
    append_colour(out_, options_.colour_mode, fg, false);
  }
  if (bg != shown_.bg) {
    separate();
    append_colour(out_, options_.colour_mode, bg, true);
  }
  out_ += 'm';
  shown_.fg = fg;
  shown_.bg = bg;
  shown_.blink = blink;
}

// Bytes to reach `to` by printing the cells in between again, or -1 where that would show
// something else: the cells must be known, in the current pen and one column wide.
int FrameWriter::overwrite_cost(int row, int from, int to) const {
  if (!pen_known()) return -1;
  int cost = 0;
  for (int column = from; column < to; ++column) {
    if (needs_drawing(row, column) || may_draw_wide(glyph(row, column)) ||
        attribute_to_draw(row, column) != pen()) {
      return -1;
    }
    cost += static_cast<int>(utf8_glyphs[glyph(row, column)].size);
  }
  return cost;
}

// The cheapest way there: CUP, or a vertical step (VPA, CUU, CUD, or CNL and CPL, which also
// go to column 1) followed by a horizontal one (CHA, CR, CR and CUF, CUF, CUB, BS, or printing
// the cells in between again). Relative steps only from a column that is known.
void FrameWriter::move_to(int row, int column) {
  if (shown_.row == row && shown_.column == column) return;
  enum class Vertical { none, vpa, cud, cuu, cnl, cpl };
  enum class Horizontal { none, cha, cr, cr_cuf, cuf, cub, bs, overwrite };
  const int from_row = shown_.row;
  const int rows = std::abs(row - from_row);

  const auto best_horizontal = [&](int from_column, bool same_row) {
    std::pair<Horizontal, int> best{Horizontal::cha, column == 1 ? 3 : 3 + digit_count(column)};
    const auto consider = [&](Horizontal h, int cost) {
      if (cost >= 0 && cost < best.second) best = {h, cost};
    };
    if (from_column == column) return std::pair<Horizontal, int>{Horizontal::none, 0};
    consider(column == 1 ? Horizontal::cr : Horizontal::cr_cuf,
             column == 1 ? 1 : 1 + counted_cost(column - 1));
    if (from_column > 0 && column > from_column) {
      consider(Horizontal::cuf, counted_cost(column - from_column));
      if (same_row && column - from_column <= 4) {
        consider(Horizontal::overwrite, overwrite_cost(row, from_column, column));
      }
    }
    if (from_column > 0 && column < from_column) {
      consider(Horizontal::cub, counted_cost(from_column - column));
      if (from_column - column <= 2) consider(Horizontal::bs, from_column - column);
    }
    return best;
  };

  bool use_cup = true;
  int best_cost = cup_cost(row, column);
  Vertical vertical = Vertical::none;
  std::pair<Horizontal, int> horizontal{Horizontal::none, 0};
  const auto consider = [&](Vertical v, int v_cost, int from_column) {
    const std::pair<Horizontal, int> h = best_horizontal(from_column, v == Vertical::none);
    if (v_cost + h.second < best_cost) {
      use_cup = false;
      best_cost = v_cost + h.second;
      vertical = v;
      horizontal = h;
    }
  };
  if (from_row == row) {
    consider(Vertical::none, 0, shown_.column);
  } else if (from_row != 0) {
    consider(Vertical::vpa, row == 1 ? 3 : 3 + digit_count(row), shown_.column);
    consider(row > from_row ? Vertical::cud : Vertical::cuu, counted_cost(rows), shown_.column);
    consider(row > from_row ? Vertical::cnl : Vertical::cpl, counted_cost(rows), 1);
  }

  if (use_cup) {
    append_cup(out_, row, column);
  } else {
    const int from_column =
        vertical == Vertical::cnl || vertical == Vertical::cpl ? 1 : shown_.column;
    switch (vertical) {
      case Vertical::none:
        break;
      case Vertical::vpa:
        append_counted(out_, row, 'd');
        break;
      case Vertical::cud:
        append_counted(out_, rows, 'B');
        break;
      case Vertical::cuu:
        append_counted(out_, rows, 'A');
        break;
      case Vertical::cnl:
        append_counted(out_, rows, 'E');
        break;
      case Vertical::cpl:
        append_counted(out_, rows, 'F');
        break;
    }
    switch (horizontal.first) {
      case Horizontal::none:
        break;
      case Horizontal::cha:
        append_counted(out_, column, 'G');
        break;
      case Horizontal::cr:
        out_ += '\r';
        break;
      case Horizontal::cr_cuf:
        out_ += '\r';
        append_counted(out_, column - 1, 'C');
        break;
      case Horizontal::cuf:
        append_counted(out_, column - from_column, 'C');
        break;
      case Horizontal::cub:
        append_counted(out_, from_column - column, 'D');
        break;
      case Horizontal::bs:
        out_.append(static_cast<std::size_t>(from_column - column), '\b');
        break;
      case Horizontal::overwrite:
        for (int c = from_column; c < column; ++c) {
          out_ += glyph_utf8(glyph(row, c));
          mark(row, c, pen());
        }
        break;
    }
  }
  shown_.row = row;
  shown_.column = column;
}

// DECSTBM around the band, SU or SD by the shift (or IND at its bottom, RI at its top, once
// per row, where SU and SD are missing), and the full screen as the region again.
void FrameWriter::scroll(const ScrollBand& band) {
  // SU, SD, IND and RI fill the new rows with the pen's background, if at all (xterm.js fills
  // those of SD in the default colours), across the terminal's whole width, which past column
  // 80 would stay on screen: the terminal's own background first, and the rows drawn whole.
  if (shown_.bg != -1) {
    out_ += "\033[49m";
    shown_.bg = -1;
  }
  out_ += "\033[";
  append_number(out_, band.top);
  out_ += ';';
  append_number(out_, band.bottom);
  out_ += 'r';
  shown_.row = 1;  // setting the region homes the cursor
  shown_.column = 1;
  const int count = std::abs(band.shift);
  if (options_.scroll_by_count) {
    append_counted(out_, count, band.shift > 0 ? 'S' : 'T');
  } else {
    move_to(band.shift > 0 ? band.bottom : band.top, 1);
    for (int k = 0; k < count; ++k) out_ += band.shift > 0 ? "\033D" : "\033M";
  }
  out_ += "\033[r";
  shown_.row = 1;
  shown_.column = 1;

  const auto copy_row = [&](int to, int from) {
    std::memcpy(&shown_.cells[cell_offset(1, to)], &shown_.cells[cell_offset(1, from)], row_bytes);
    std::copy_n(shown_.known.begin() + static_cast<std::ptrdiff_t>(cell_index(from, 1)),
                screen_columns,
                shown_.known.begin() + static_cast<std::ptrdiff_t>(cell_index(to, 1)));
  };
  const auto scroll_in_row = [&](int row) {
    const auto first = shown_.known.begin() + static_cast<std::ptrdiff_t>(cell_index(row, 1));
    std::fill_n(first, screen_columns, false);
  };
  if (band.shift > 0) {
    for (int row = band.top; row <= band.bottom - count; ++row) copy_row(row, row + count);
    for (int row = band.bottom - count + 1; row <= band.bottom; ++row) scroll_in_row(row);
  } else {
    for (int row = band.bottom; row >= band.top + count; --row) copy_row(row, row - count);
    for (int row = band.top; row < band.top + count; ++row) scroll_in_row(row);
  }
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    while (word.size() > width) {  // a word wider than the terminal is cut
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    if (!line.empty() && line.size() + 1 + word.size() > width)
      lines.push_back(std::exchange(line, {}));
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

bool may_draw_wide(std::uint8_t glyph) { return wide_risk[glyph]; }

std::string_view glyph_utf8(std::uint8_t glyph) {
  const Utf8& u = utf8_glyphs[glyph];
  return std::string_view(u.bytes.data(), u.size);
}

Renderer::Renderer(RenderOptions options) : options_(options) {}

std::string Renderer::render(const Frame& frame) {
  std::string out;
  render(frame, out);
  return out;
}

void Renderer::render(const Frame& frame, std::string& out) {
  const bool repaint = !valid_;
  const TerminalExtent extent{column_80_is_last_, erase_stays_inside_, clear_stays_inside_};
  const RowCosts costs = plain_costs(shown_, frame);
  const bool unchanged = std::all_of(costs.begin() + 1, costs.end(), [](int c) { return c == 0; });
  if (!repaint && unchanged) {
    if (frame.cursor == cursor_) return;
    FrameWriter(shown_, frame, options_, extent, out).park_cursor();
    cursor_ = frame.cursor;
    return;
  }
  out += sync_begin;
  if (repaint) {
    shown_ = ShownScreen{};
    shown_.blink = 0;
    shown_.row = 1;
    shown_.column = 1;
    if (options_.background_colour_erase && clear_stays_inside_) {
      out += "\033[0m\033[H";
      FrameWriter(shown_, frame, options_, extent, out).clear_in(commonest_blank(frame));
    } else {
      out += clear_screen;
    }
  }
  const std::optional<ScrollBand> band =
      repaint || !options_.detect_scrolls ? std::nullopt : find_scroll(shown_, frame, costs);
  if (!band) {
    FrameWriter writer(shown_, frame, options_, extent, out);
    writer.draw_rows();
    writer.park_cursor();
  } else {
    // Scrolling first; drawing the plain way is abandoned once it costs as much.
    ShownScreen scrolled = shown_;
    std::string scrolled_bytes;
    FrameWriter scrolled_writer(scrolled, frame, options_, extent, scrolled_bytes);
    scrolled_writer.scroll(*band);
    scrolled_writer.draw_rows();
    scrolled_writer.park_cursor();
    ShownScreen plain = shown_;
    std::string plain_bytes;
    FrameWriter plain_writer(plain, frame, options_, extent, plain_bytes);
    bool plain_wins = plain_writer.draw_rows(scrolled_bytes.size());
    if (plain_wins) {
      plain_writer.park_cursor();
      plain_wins = plain_bytes.size() < scrolled_bytes.size();
    }
    out += plain_wins ? plain_bytes : scrolled_bytes;
    shown_ = plain_wins ? plain : scrolled;
  }
  if (repaint) out += show_cursor;
  out += sync_end;
  cursor_ = frame.cursor;
  valid_ = true;
}

std::string render_size_notice(int columns, int rows) {
  std::string text = "Glimmerquarter needs an 80x25 terminal; this one is ";
  append_number(text, columns);
  text += 'x';
  append_number(text, rows);
  text += ". Please enlarge it.";
  const int width = std::max(columns, 1);
  const int height = std::max(rows, 1);
  std::vector<std::string> lines = wrap_words(text, static_cast<std::size_t>(width));
  if (lines.size() > static_cast<std::size_t>(height))
    lines.resize(static_cast<std::size_t>(height));
  const int top = (height - static_cast<int>(lines.size())) / 2 + 1;

  std::string out(sync_begin);
  out += clear_screen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int column = (width - static_cast<int>(lines[i].size())) / 2 + 1;
    append_cup(out, top + static_cast<int>(i), column);
    out += lines[i];
  }
  out += show_cursor;
  out += sync_end;
  return out;
}

}  // namespace gq
