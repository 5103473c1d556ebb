#include "lower_bound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "console/cp437.h"

namespace gq::bench {
namespace {

constexpr double unreachable = std::numeric_limits<double>::infinity();
constexpr double least_sequence = 3;  // ESC [ and a final byte: REP, ECH, EL, ICH, DCH...
constexpr std::size_t columns = screen_columns;

// A cell as it looks: a blank (a space, which erasing also makes) shows only its background;
// a no-break space its character and background; any other glyph its character and whole
// attribute.
using Look = std::uint32_t;
constexpr Look blank_flag = 0x80000000U;
constexpr Look no_foreground_flag = 0x40000000U;

Look look_of(std::uint8_t glyph, std::uint8_t attribute) {
  const char32_t c = cp437_to_unicode[glyph];
  if (c == U' ' || c == 0) return blank_flag | no_foreground_flag | (attribute & 0x70U);
  if (c == 0xA0) return no_foreground_flag | (static_cast<Look>(c) << 8) | (attribute & 0x70U);
  return (static_cast<Look>(c) << 8) | attribute;
}
bool is_blank(Look look) { return (look & blank_flag) != 0; }
bool shows_foreground(Look look) { return (look & no_foreground_flag) == 0; }
int background_of(Look look) { return static_cast<int>((look >> 4) & 0x07U); }
int foreground_of(Look look) { return static_cast<int>(look & 0x0FU); }

// The fewest bytes that print it: a blank as a space.
double print_bytes(Look look) {
  if (is_blank(look)) return 1;
  const char32_t c = (look & 0x3FFFFFFFU) >> 8;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

// Whether two neighbours may be printed one after the other in one pen: a blank does not
// care about the foreground and blink.
bool same_pen(Look a, Look b) {
  if (background_of(a) != background_of(b)) return false;
  return !shows_foreground(a) || !shows_foreground(b) || (a & 0xFFU) == (b & 0xFFU);
}

using Row = std::array<Look, columns>;

Row row_of(const Frame& frame, int row) {
  Row looks{};
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t at = cell_offset(static_cast<int>(c) + 1, row);
    looks[c] = look_of(frame.cells[at], frame.cells[at + 1]);
  }
  return looks;
}

// The cheapest way to make `target` from `source` in place (see the header), `free_start`
// the column (0-based) where a printed run may begin without a byte before it, or -1;
// `repeat_may_wrap_in` where another row of the frame ends in the look this one begins with;
// `entry_paid` where the move that brings the cursor into the row is counted elsewhere (then
// one run may begin without a byte of its own).
double in_place_cost(const Row& target, const Row* source, int blank_background, int free_start,
                     bool repeat_may_wrap_in, bool entry_paid) {
  std::array<bool, columns> keep{};
  std::array<int, 8> to_make{};  // blanks of each background not kept
  for (std::size_t c = 0; c < columns; ++c) {
    keep[c] = source != nullptr
                  ? (*source)[c] == target[c]
                  : is_blank(target[c]) && background_of(target[c]) == blank_background;
    if (!keep[c] && is_blank(target[c]))
      ++to_make[static_cast<std::size_t>(background_of(target[c]))];
  }
  // Best cost so far with column c not written (kept or erased), printed, in a REP begun in
  // this row, or in a REP that came in at column 1; [1] once the paid entry has been used.
  struct Costs {
    double idle = unreachable;
    double printed = unreachable;
    double repeated = unreachable;
    double wrapped_in = unreachable;
    double any() const { return std::min({idle, printed, repeated, wrapped_in}); }
  };
  std::array<Costs, 2> at{};
  at[0].idle = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    const Look look = target[c];
    const double start = (c == 0 || static_cast<int>(c) == free_start) ? 0 : 1;
    const double pen_break = c > 0 && same_pen(target[c - 1], look) ? 0 : 1;
    std::array<Costs, 2> next{};
    for (std::size_t used = 0; used < 2; ++used) {
      const Costs& now = at[used];
      double before_write = std::min(
          now.idle + start, std::min({now.printed, now.repeated, now.wrapped_in}) + pen_break);
      if (used == 1 && entry_paid) before_write = std::min(before_write, at[0].any());
      Costs& then = next[used];
      if (keep[c]) then.idle = now.any();
      if (is_blank(look)) {
        const int n = to_make[static_cast<std::size_t>(background_of(look))];
        if (n > 0) then.idle = std::min(then.idle, now.any() + least_sequence / n);
      }
      then.printed = before_write + print_bytes(look);
      const bool same_as_left = c > 0 && target[c - 1] == look;
      if (c == 0) {
        // A REP may go on from the row above through the terminal's wrap: half its least
        // cost is counted here, half where it ended a row (below).
        then.wrapped_in = now.any() + least_sequence / 2;
      } else {
        then.repeated = before_write + least_sequence;
        if (same_as_left) {
          then.repeated = std::min(then.repeated, now.repeated);
          then.wrapped_in = now.wrapped_in;
        }
      }
    }
    at = next;
  }
  // A REP that reaches column 80 may wrap on: half of it is counted where it comes in. One
  // over the whole row may be the middle of a longer one, counted at both its ends, where
  // another row ends in its look.
  for (Costs& costs : at) {
    costs.repeated -= least_sequence / 2;
    costs.wrapped_in -= repeat_may_wrap_in ? least_sequence / 2 : 0;
  }
  return std::min(at[0].any(), at[1].any());
}

// Each cell at its cheapest alone: printed, a share of a REP over its run of equal cells, or
// for a blank a share of an erase over the row's blanks in its background. A REP at either
// end of the row is counted by halves, as in in_place_cost.
std::array<double, columns> alone_costs(const Row& target, bool repeat_may_wrap_in) {
  std::array<int, 8> blanks{};
  for (const Look look : target) {
    if (is_blank(look)) ++blanks[static_cast<std::size_t>(background_of(look))];
  }
  std::array<double, columns> cost{};
  std::size_t run_start = 0;
  for (std::size_t c = 0; c <= columns; ++c) {
    if (c < columns && target[c] == target[run_start]) continue;
    const double run = static_cast<double>(c - run_start);
    const bool whole_row = run_start == 0 && c == columns;
    const double repeat = whole_row && repeat_may_wrap_in  ? 0
                          : run_start == 0 || c == columns ? least_sequence / 2
                                                           : least_sequence;
    for (std::size_t k = run_start; k < c; ++k) {
      double best = std::min(print_bytes(target[k]), repeat / run);
      if (is_blank(target[k])) {
        best = std::min(
            best, least_sequence / blanks[static_cast<std::size_t>(background_of(target[k]))]);
      }
      cost[k] = best;
    }
    run_start = c;
  }
  return cost;
}

// With cells shifted sideways: the made cells' cost when the kept ones are any ordered
// matching with the source's (without the shift's own bytes).
double shifted_cost(const Row& target, const Row& source,
                    const std::array<double, columns>& alone) {
  // kept[j]: the most cost saved matching target[0, i) with source[0, j).
  std::array<double, columns + 1> kept{};
  std::array<double, columns + 1> next{};
  for (std::size_t i = 0; i < columns; ++i) {
    next[0] = 0;
    for (std::size_t j = 0; j < columns; ++j) {
      double best = std::max(kept[j + 1], next[j]);
      if (target[i] == source[j]) best = std::max(best, kept[j] + alone[i]);
      next[j + 1] = best;
    }
    kept = next;
  }
  double total = 0;
  for (const double c : alone) total += c;
  return total - kept[columns];
}

// What shifting could save at most: every cell whose look the source has anywhere kept.
double shifted_floor(const Row& target, const Row& source,
                     const std::array<double, columns>& alone) {
  std::vector<Look> present(source.begin(), source.end());
  std::sort(present.begin(), present.end());
  double total = 0;
  for (std::size_t i = 0; i < columns; ++i) {
    if (!std::binary_search(present.begin(), present.end(), target[i])) total += alone[i];
  }
  return total;
}

std::size_t digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// The parameter bytes that select a colour.
std::size_t colour_parameter_bytes(Colours colours, int pc_colour) {
  const auto i = static_cast<std::size_t>(pc_colour);
  switch (colours) {
    case Colours::xterm256:
      return 5 + digits(xterm256_index[i]);  // 38;5;N
    case Colours::ansi16:
      return 2;  // 3N, 9N, 4N
    case Colours::truecolor: {
      const std::uint32_t rgb = vga_rgb[i];
      return 5 + digits(static_cast<int>(rgb >> 16)) + digits(static_cast<int>((rgb >> 8) & 0xFF)) +
             digits(static_cast<int>(rgb & 0xFF)) + 2;  // 38;2;R;G;B
    }
  }
  return 0;
}

// Every colour needed beyond the two the pen and the saved pen may hold is named once.
std::size_t parameter_bytes(Colours colours, const std::array<bool, 16>& needed) {
  std::vector<std::size_t> bytes;
  for (int colour = 0; colour < 16; ++colour) {
    if (needed[static_cast<std::size_t>(colour)]) {
      bytes.push_back(colour_parameter_bytes(colours, colour));
    }
  }
  std::sort(bytes.begin(), bytes.end(), std::greater<>());
  std::size_t total = 0;
  for (std::size_t k = 2; k < bytes.size(); ++k) total += bytes[k];
  return total;
}

// A cursor-only frame: none, one byte's move (BS, CR, LF, HT, or printing over one cell), or
// at least two.
double cursor_move_bytes(Cursor from, Cursor to) {
  if (from == to) return 0;
  const int next_tab = std::min(((from.column - 1) / 8 + 1) * 8 + 1, screen_columns);
  const bool one_byte =
      (to.row == from.row && (to.column == from.column - 1 || to.column == 1 ||
                              to.column == from.column + 1 || to.column == next_tab)) ||
      (to.row == from.row + 1 && to.column == from.column);
  return one_byte ? 1 : 2;
}

// The fewest bytes of cursor moves that take the cursor from row a to row b (1-based), any
// sequence of moves allowed: [a][b]. A row that must be written may be left by the wrap of
// printing its last column; DECRC, to the saved place, is counted by the caller.
using RowDistances = std::array<std::array<int, screen_rows + 1>, screen_rows + 1>;

RowDistances row_distances(const std::array<bool, screen_rows + 1>& written) {
  constexpr int far = 1000;
  RowDistances d{};
  for (int a = 1; a <= screen_rows; ++a) {
    for (int b = 1; b <= screen_rows; ++b) {
      const auto to_row = static_cast<int>(b == 1 ? 3 : 3 + digits(b));  // VPA, CUP, DECSTBM
      int step = a == b ? 0 : to_row;
      if (b == a + 1) step = std::min(step, written[static_cast<std::size_t>(a)] ? 0 : 1);  // LF
      if (b == a - 1) step = std::min(step, 2);                                             // RI
      if (b > a + 1) step = std::min(step, static_cast<int>(3 + digits(b - a)));            // CUD
      if (b < a - 1) step = std::min(step, static_cast<int>(3 + digits(a - b)));            // CUU
      d[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] =
          a == b ? 0 : std::min(step, far);
    }
  }
  for (std::size_t k = 1; k <= screen_rows; ++k) {
    for (std::size_t a = 1; a <= screen_rows; ++a) {
      for (std::size_t b = 1; b <= screen_rows; ++b) d[a][b] = std::min(d[a][b], d[a][k] + d[k][b]);
    }
  }
  return d;
}

// The moves into rows: every row that must be written, and the cursor's row at the end, is
// entered at least once from another of them (or from where the cursor was), each entry at
// least the cheapest such move; a DECRC reaches one row (the saved place, best chosen) for 2.
double row_entry_bytes(const std::array<bool, screen_rows + 1>& written, int from_row,
                       int final_row) {
  std::vector<int> entered;
  for (int r = 1; r <= screen_rows; ++r) {
    if (written[static_cast<std::size_t>(r)] && r != from_row) entered.push_back(r);
  }
  // The cursor's last row, and its first again once it has left it.
  const bool back_home = final_row == from_row && !entered.empty();
  if (back_home || (final_row != from_row && !written[static_cast<std::size_t>(final_row)])) {
    entered.push_back(final_row);
  }
  if (entered.empty()) return 0;
  const RowDistances d = row_distances(written);
  double best = unreachable;
  for (int saved = 1; saved <= screen_rows; ++saved) {
    double sum = 0;
    for (std::size_t i = 0; i < entered.size(); ++i) {
      const auto to = static_cast<std::size_t>(entered[i]);
      int cheapest = 1000;
      const auto consider = [&](int from) {
        const auto f = static_cast<std::size_t>(from);
        cheapest = std::min({cheapest, d[f][to], 2 + d[static_cast<std::size_t>(saved)][to]});
      };
      if (entered[i] != from_row) consider(from_row);
      for (std::size_t j = 0; j < entered.size(); ++j) {
        if (j != i && entered[j] != entered[i]) consider(entered[j]);
      }
      sum += cheapest;
    }
    best = std::min(best, sum);
  }
  return best;
}

}  // namespace

std::size_t LowerBound::next(const Frame& frame) {
  std::array<Row, screen_rows> old_rows{};
  std::array<Row, screen_rows> new_rows{};
  for (int r = 0; r < screen_rows; ++r) {
    new_rows[static_cast<std::size_t>(r)] = row_of(frame, r + 1);
    if (!first_) old_rows[static_cast<std::size_t>(r)] = row_of(last_, r + 1);
  }
  std::vector<Look> old_looks;
  if (!first_) {
    for (const Row& row : old_rows) old_looks.insert(old_looks.end(), row.begin(), row.end());
    std::sort(old_looks.begin(), old_looks.end());
  }

  double in_place_total = 0;
  double with_shifts_total = 0;  // rows at their cheaper of in place and shifted
  std::array<bool, 16> foregrounds{};
  std::array<bool, 16> backgrounds{};
  bool any_change = false;
  std::array<bool, screen_rows + 1> written{};  // rows where something must be written
  for (std::size_t r = 0; r < new_rows.size(); ++r) {
    const Row& target = new_rows[r];
    if (!first_ && target == old_rows[r]) continue;
    any_change = true;
    for (const Look look : target) {
      if (std::binary_search(old_looks.begin(), old_looks.end(), look)) continue;
      backgrounds[static_cast<std::size_t>(background_of(look))] = true;
      if (shows_foreground(look)) foregrounds[static_cast<std::size_t>(foreground_of(look))] = true;
    }
    const int free_start =
        !first_ && last_.cursor.row == static_cast<int>(r) + 1 ? last_.cursor.column - 1 : -1;
    const bool entry_paid = !first_ && last_.cursor.row != static_cast<int>(r) + 1;
    bool wraps_in = false;
    for (std::size_t other = 0; other < new_rows.size(); ++other) {
      wraps_in = wraps_in || (other != r && new_rows[other].back() == target.front());
    }
    double best = unreachable;
    for (int background = 0; background < 8; ++background) {
      best = std::min(best,
                      in_place_cost(target, nullptr, background, free_start, wraps_in, entry_paid));
    }
    if (!first_) {
      for (const Row& source : old_rows) {
        best = std::min(best, in_place_cost(target, &source, 0, free_start, wraps_in, entry_paid));
      }
    }
    double shifted = best;
    if (!first_) {
      const std::array<double, columns> alone = alone_costs(target, wraps_in);
      for (const Row& source : old_rows) {
        if (shifted_floor(target, source, alone) >= shifted) continue;
        shifted = std::min(shifted, shifted_cost(target, source, alone));
      }
    }
    in_place_total += best;
    with_shifts_total += shifted;
    written[r + 1] = shifted > 1e-9;
  }
  double total = std::min(in_place_total, least_sequence + with_shifts_total);
  if (!first_) total += row_entry_bytes(written, last_.cursor.row, frame.cursor.row);
  total += static_cast<double>(parameter_bytes(colours_, foregrounds) +
                               parameter_bytes(colours_, backgrounds));
  if (!any_change && !first_) total = cursor_move_bytes(last_.cursor, frame.cursor);
  last_ = frame;
  first_ = false;
  last_exact_ = total;
  // Any encoder sends whole bytes; the small tolerance keeps sums of thirds exact.
  return static_cast<std::size_t>(std::ceil(total - 1e-9));
}

}  // namespace gq::bench
