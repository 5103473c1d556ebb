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

std::size_t cell_index(int row, int column) {
  return static_cast<std::size_t>((row - 1) * screen_columns + (column - 1));
}

std::uint64_t row_hash(const std::uint8_t* row) {
  std::uint64_t hash = 0x243F6A8885A308D3ULL;
  for (std::size_t at = 0; at < row_bytes; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, row + at, 8);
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

// The shift that most changed rows agree on: each changed new row found elsewhere in the old
// screen votes for its distance. A candidate only; the caller keeps it if it costs less.
std::optional<ScrollBand> find_scroll(const ShownScreen& shown, const Frame& frame) {
  constexpr std::size_t rows = screen_rows;
  std::array<std::uint64_t, rows> old_hash{};
  std::array<std::uint64_t, rows> new_hash{};
  std::array<bool, rows> usable{};
  std::array<bool, rows> changed{};
  int changed_rows = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t at = r * row_bytes;
    usable[r] = row_known(shown, static_cast<int>(r) + 1);
    changed[r] = !usable[r] || std::memcmp(&shown.cells[at], &frame.cells[at], row_bytes) != 0;
    changed_rows += changed[r] ? 1 : 0;
  }
  if (changed_rows < 2) return std::nullopt;  // one row is cheaper to draw than to look for
  for (std::size_t r = 0; r < rows; ++r) {
    old_hash[r] = row_hash(&shown.cells[r * row_bytes]);
    new_hash[r] = row_hash(&frame.cells[r * row_bytes]);
  }
  const auto shows_old_row = [&](std::size_t new_row, std::size_t old_row) {
    return usable[old_row] && old_hash[old_row] == new_hash[new_row] &&
           std::memcmp(&shown.cells[old_row * row_bytes], &frame.cells[new_row * row_bytes],
                       row_bytes) == 0;
  };

  // votes[rows + d]: changed rows that show the old row d rows below them.
  std::array<int, 2 * rows> votes{};
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < rows; ++j) {
      if (changed[i] && j != i && shows_old_row(i, j)) ++votes[rows + j - i];
    }
  }
  const auto distance = [](std::size_t index) {
    return index > rows ? index - rows : rows - index;
  };
  std::size_t best = rows;
  for (std::size_t k = 1; k < votes.size(); ++k) {
    if (votes[k] > votes[best] ||
        (votes[k] > 0 && votes[k] == votes[best] && distance(k) < distance(best)))
      best = k;
  }
  if (votes[best] == 0) return std::nullopt;

  const int shift = static_cast<int>(best) - screen_rows;
  ScrollBand band{screen_rows, 1, shift};
  for (std::size_t i = 0; i < rows; ++i) {
    const int j = static_cast<int>(i) + shift;
    if (!changed[i] || j < 0 || j >= screen_rows || !shows_old_row(i, static_cast<std::size_t>(j)))
      continue;
    band.top = std::min({band.top, static_cast<int>(i) + 1, j + 1});
    band.bottom = std::max({band.bottom, static_cast<int>(i) + 1, j + 1});
  }
  return band;
}

// Writes one frame's changes, keeping `shown` in step with what the terminal will show.
class FrameWriter {
 public:
  FrameWriter(ShownScreen& shown, const Frame& frame, const RenderOptions& options,
              bool column_80_is_last, std::string& out)
      : shown_(shown),
        frame_(frame),
        options_(options),
        column_80_is_last_(column_80_is_last),
        out_(out) {}

  // Draws every row that changed; stops early, returning false, once `limit` bytes are out.
  bool draw_rows(std::size_t limit = std::string::npos) {
    for (int row = 1; row <= screen_rows; ++row) {
      draw_row(row);
      if (out_.size() >= limit) return false;
    }
    return true;
  }
  void park_cursor() { move_to(frame_.cursor.row, frame_.cursor.column); }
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
  void mark(int row, int column);

  void draw_row(int row);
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
  std::string& out_;
};

bool FrameWriter::needs_drawing(int row, int column) const {
  const std::size_t at = cell_offset(column, row);
  return !shown_.known[cell_index(row, column)] || shown_.cells[at] != frame_.cells[at] ||
         shown_.cells[at + 1] != frame_.cells[at + 1];
}

void FrameWriter::mark(int row, int column) {
  const std::size_t at = cell_offset(column, row);
  shown_.cells[at] = frame_.cells[at];
  shown_.cells[at + 1] = frame_.cells[at + 1];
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
  bool corner =
      column_80_is_last_ && need[80] && (row == screen_rows || may_draw_wide(glyph(row, 80)));
  if (corner) need[79] = true;
  int column = 1;
  while (column <= screen_columns) {
    if (!need[column]) {
      ++column;
      continue;
    }
    if (options_.repeat_and_erase) {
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

// ECH over a run of blanks, when that and the move past them is cheaper than spaces.
// Returns the cells erased, or 0.
int FrameWriter::erase_run(int row, int column, const RowFlags& need, bool corner) {
  if (!is_blank(glyph(row, column))) return 0;
  const std::uint8_t attr = attribute(row, column);
  int n = 0;
  while (column + n <= screen_columns && need[column + n] && is_blank(glyph(row, column + n)) &&
         attribute(row, column + n) == attr) {
    ++n;
  }
  // Column 79 goes with the corner unless the erase covers column 80 as well.
  if (corner && column + n - 1 == screen_columns - 1) --n;
  if (n < 2) return 0;
  int next = column + n;
  while (next <= screen_columns && !need[next]) ++next;
  const int move_after = next == column + n ? counted_cost(n) : 0;
  if (3 + digit_count(n) + move_after >= n) return 0;
  move_to(row, column);
  set_pen(attr);
  append_counted(out_, n, 'X');
  for (int k = 0; k < n; ++k) mark(row, column + k);
  return n;  // ECH leaves the cursor where it was
}

// Prints the cell at `column` (the cursor is there) and, with REP, the run of equal cells
// after it up to `last_column`. Returns the cells drawn.
int FrameWriter::draw_cells(int row, int column, const RowFlags& need, int last_column) {
  put_glyph(row, column);
  const std::uint8_t g = glyph(row, column);
  // tmux repeats only an ASCII character and silently drops a REP after any other glyph.
  if (!options_.repeat_and_erase || utf8_glyphs[g].size != 1) return 1;
  const std::uint8_t attr = attribute(row, column);
  int k = 0;
  while (column + k + 1 <= last_column && need[column + k + 1] && glyph(row, column + k + 1) == g &&
         attribute(row, column + k + 1) == attr) {
    ++k;
  }
  if (k == 0 || counted_cost(k) >= k * static_cast<int>(utf8_glyphs[g].size)) return 1;
  append_counted(out_, k, 'b');
  for (int i = 1; i <= k; ++i) mark(row, column + i);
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
  set_pen(attribute(row, last));
  out_ += glyph_utf8(g);
  out_ += may_draw_wide(g) ? "\033[79G" : "\033[D";
  out_ += "\033[@";
  mark(row, last);
  shown_.column = last - 1;
  put_glyph(row, last - 1);
}

void FrameWriter::put_glyph(int row, int column) {
  const std::uint8_t g = glyph(row, column);
  set_pen(attribute(row, column));
  out_ += glyph_utf8(g);
  mark(row, column);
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
  int cost = 0;
  for (int column = from; column < to; ++column) {
    const std::uint8_t attr = attribute(row, column);
    if (needs_drawing(row, column) || may_draw_wide(glyph(row, column)) ||
        (attr & 0x0F) != shown_.fg || ((attr >> 4) & 0x07) != shown_.bg ||
        (attr >> 7) != shown_.blink) {
      return -1;
    }
    cost += static_cast<int>(utf8_glyphs[glyph(row, column)].size);
  }
  return cost;
}

void FrameWriter::move_to(int row, int column) {
  if (shown_.row == row && shown_.column == column) return;
  enum class Move { cup, cha, cuf, cub, overwrite, cnl, cpl, cud, cuu, vpa };
  Move best = Move::cup;
  int best_cost = cup_cost(row, column);
  const auto consider = [&](Move move, int cost) {
    if (cost >= 0 && cost < best_cost) {
      best = move;
      best_cost = cost;
    }
  };
  const int from_row = shown_.row;
  const int from_column = shown_.column;
  if (from_row == row) {
    consider(Move::cha, column == 1 ? 3 : 3 + digit_count(column));
    if (from_column != 0 && column > from_column) {
      consider(Move::cuf, counted_cost(column - from_column));
      if (column - from_column <= 4)
        consider(Move::overwrite, overwrite_cost(row, from_column, column));
    }
    if (from_column != 0 && column < from_column)
      consider(Move::cub, counted_cost(from_column - column));
  } else if (from_row != 0) {
    if (column == 1) {
      consider(row > from_row ? Move::cnl : Move::cpl, counted_cost(std::abs(row - from_row)));
    }
    if (from_column == column) {
      consider(row > from_row ? Move::cud : Move::cuu, counted_cost(std::abs(row - from_row)));
      consider(Move::vpa, 3 + digit_count(row));
    }
  }
  switch (best) {
    case Move::cup:
      append_cup(out_, row, column);
      break;
    case Move::cha:
      append_counted(out_, column, 'G');
      break;
    case Move::cuf:
      append_counted(out_, column - from_column, 'C');
      break;
    case Move::cub:
      append_counted(out_, from_column - column, 'D');
      break;
    case Move::overwrite:
      for (int c = from_column; c < column; ++c) out_ += glyph_utf8(glyph(row, c));
      break;
    case Move::cnl:
      append_counted(out_, row - from_row, 'E');
      break;
    case Move::cpl:
      append_counted(out_, from_row - row, 'F');
      break;
    case Move::cud:
      append_counted(out_, row - from_row, 'B');
      break;
    case Move::cuu:
      append_counted(out_, from_row - row, 'A');
      break;
    case Move::vpa:
      append_counted(out_, row, 'd');
      break;
  }
  shown_.row = row;
  shown_.column = column;
}

// DECSTBM around the band, IND at its bottom (or RI at its top) once per row, and the full
// screen as the region again. IND and RI exist everywhere, SU and SD not on the Linux console.
void FrameWriter::scroll(const ScrollBand& band) {
  // IND and RI fill the new line with the current background across the terminal's whole
  // width, which past column 80 stays on screen: the terminal's own background first.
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
  move_to(band.shift > 0 ? band.bottom : band.top, 1);
  for (int k = 0; k < count; ++k) out_ += band.shift > 0 ? "\033D" : "\033M";
  out_ += "\033[r";
  shown_.row = 1;
  shown_.column = 1;

  const auto copy_row = [&](int to, int from) {
    std::memcpy(&shown_.cells[cell_offset(1, to)], &shown_.cells[cell_offset(1, from)], row_bytes);
    std::copy_n(shown_.known.begin() + static_cast<std::ptrdiff_t>(cell_index(from, 1)),
                screen_columns,
                shown_.known.begin() + static_cast<std::ptrdiff_t>(cell_index(to, 1)));
  };
  const auto forget_row = [&](int row) {
    std::fill_n(shown_.known.begin() + static_cast<std::ptrdiff_t>(cell_index(row, 1)),
                screen_columns, false);
  };
  if (band.shift > 0) {
    for (int row = band.top; row <= band.bottom - count; ++row) copy_row(row, row + count);
    for (int row = band.bottom - count + 1; row <= band.bottom; ++row) forget_row(row);
  } else {
    for (int row = band.bottom; row >= band.top + count; --row) copy_row(row, row - count);
    for (int row = band.top; row < band.top + count; ++row) forget_row(row);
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
  // After any render every cell is known, so equal cells mean an unchanged screen.
  if (!repaint && shown_.cells == frame.cells) {
    if (frame.cursor == cursor_) return;
    FrameWriter(shown_, frame, options_, column_80_is_last_, out).park_cursor();
    cursor_ = frame.cursor;
    return;
  }
  out += sync_begin;
  if (repaint) {
    out += clear_screen;
    shown_ = ShownScreen{};
    shown_.blink = 0;
    shown_.row = 1;
    shown_.column = 1;
  }
  const std::optional<ScrollBand> band =
      repaint || !options_.detect_scrolls ? std::nullopt : find_scroll(shown_, frame);
  if (!band) {
    FrameWriter writer(shown_, frame, options_, column_80_is_last_, out);
    writer.draw_rows();
    writer.park_cursor();
  } else {
    // Scrolling first; drawing the plain way is abandoned once it costs as much.
    ShownScreen scrolled = shown_;
    std::string scrolled_bytes;
    FrameWriter scrolled_writer(scrolled, frame, options_, column_80_is_last_, scrolled_bytes);
    scrolled_writer.scroll(*band);
    scrolled_writer.draw_rows();
    scrolled_writer.park_cursor();
    ShownScreen plain = shown_;
    std::string plain_bytes;
    FrameWriter plain_writer(plain, frame, options_, column_80_is_last_, plain_bytes);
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
