#include "scroll_plan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shown_cells.h"

namespace gq::vt {
namespace {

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

// Cells of the frame's row `row` that need drawing if the terminal shows its row `from` there.
int row_cost(const ShownScreen& shown, const Frame& frame, int row, int from) {
  const std::uint8_t* shown_row = &shown.cells[cell_offset(1, from)];
  const std::uint8_t* frame_row = &frame.cells[cell_offset(1, row)];
  const bool known = row_known(shown, from);
  if (known && std::memcmp(shown_row, frame_row, row_bytes) == 0) return 0;
  const bool* known_cells = shown.known.data() + cell_index(from, 1);
  int cost = 0;
  for (std::size_t first = 0; first < screen_columns; first += cells_per_word) {
    // Most of a changed row is as it was: four equal, known cells at a time.
    if (same_word(shown_row + 2 * first, frame_row + 2 * first) &&
        (known || all_known(known_cells + first))) {
      continue;
    }
    for (std::size_t k = first; k < first + cells_per_word; ++k) {
      const std::size_t c = k * 2;
      const int column = static_cast<int>(k) + 1;
      cost +=
          !(known || known_cells[k]) || !looks_same(shown_row[c], shown_row[c + 1], frame_row[c],
                                                    frame_row[c + 1], cursor_at(frame, row, column))
              ? 1
              : 0;
    }
  }
  return cost;
}

// Every row of the terminal and of the frame as it looks, computed once per search.
struct ScreenLooks {
  std::array<RowLook, screen_rows> shown{};
  std::array<RowLook, screen_rows> frame{};
  std::array<bool, screen_rows> known{};  // every cell of the shown row known
};

ScreenLooks screen_looks(const ShownScreen& shown, const Frame& frame) {
  ScreenLooks looks;
  for (std::size_t r = 0; r < screen_rows; ++r) {
    looks.known[r] = row_known(shown, static_cast<int>(r) + 1);
    looks.shown[r] = row_look(&shown.cells[r * row_bytes]);
    looks.frame[r] = row_look(&frame.cells[r * row_bytes]);
  }
  return looks;
}

// Cells whose looks differ, four at a time: a two-byte lane of a XOR is non-zero.
int differing_cells(const RowLook& a, const RowLook& b) {
  constexpr std::uint64_t low_bytes = 0x00FF00FF00FF00FFULL;
  constexpr std::uint64_t carries = 0x0100010001000100ULL;
  int count = 0;
  for (std::size_t at = 0; at < row_bytes; at += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    const std::uint64_t diff = x ^ y;
    const std::uint64_t lanes = (diff | (diff >> 8)) & low_bytes;
    // One bit per differing lane, at bits 8, 24, 40 and 56: summed into the top byte.
    count +=
        static_cast<int>(((((lanes + low_bytes) & carries) >> 8) * 0x0001000100010001ULL) >> 48);
  }
  return count;
}

// row_cost from the looks: the same count, with the cells the looks cannot tell apart (an
// unknown cell, and a blank under the cursor, whose foreground shows) looked at one by one.
int row_cost(const ScreenLooks& looks, const ShownScreen& shown, const Frame& frame, int row,
             int from) {
  const auto r = static_cast<std::size_t>(row - 1);
  const auto f = static_cast<std::size_t>(from - 1);
  int cost = differing_cells(looks.shown[f], looks.frame[r]);
  const auto same_look = [&](int column) {
    const std::size_t c = static_cast<std::size_t>(column - 1) * 2;
    return looks.shown[f][c] == looks.frame[r][c] && looks.shown[f][c + 1] == looks.frame[r][c + 1];
  };
  if (!looks.known[f]) {
    for (int column = 1; column <= screen_columns; ++column) {
      if (!shown.known[cell_index(from, column)] && same_look(column)) ++cost;
    }
  }
  if (frame.cursor.row == row) {
    const int column = frame.cursor.column;
    const std::size_t shown_at = cell_offset(column, from);
    const std::size_t frame_at = cell_offset(column, row);
    const bool raw_same = shown.cells[shown_at] == frame.cells[frame_at] &&
                          shown.cells[shown_at + 1] == frame.cells[frame_at + 1];
    if (same_look(column) && !raw_same && shown.known[cell_index(from, column)]) ++cost;
  }
  return cost;
}

// The shifts that changed rows found elsewhere on the old screen vote for, most votes first.
std::vector<int> voted_shifts(const ScreenLooks& looks, const RowCosts& plain) {
  constexpr std::size_t rows = screen_rows;
  std::array<bool, rows> changed{};
  int changed_rows = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    changed[r] = plain[r + 1] != 0;
    changed_rows += changed[r] ? 1 : 0;
  }
  if (changed_rows < 2) return {};  // one row is cheaper to draw than to look for
  std::array<std::uint64_t, rows> old_hash{};
  std::array<std::uint64_t, rows> new_hash{};
  for (std::size_t r = 0; r < rows; ++r) {
    if (looks.known[r]) old_hash[r] = row_hash(looks.shown[r]);
    if (changed[r]) new_hash[r] = row_hash(looks.frame[r]);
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
      if (j != i && looks.known[j] && old_hash[j] == new_hash[i] &&
          looks.shown[j] == looks.frame[i]) {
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

}  // namespace

RowCosts plain_costs(const ShownScreen& shown, const Frame& frame) {
  RowCosts costs{};
  for (int row = 1; row <= screen_rows; ++row) {
    costs[static_cast<std::size_t>(row)] = row_cost(shown, frame, row, row);
  }
  return costs;
}

std::optional<ScrollBand> find_scroll(const ShownScreen& shown, const Frame& frame,
                                      const RowCosts& costs) {
  // A shift brings in at least one row, drawn whole: it cannot save anything unless more
  // than a row's worth of cells needs drawing.
  int total = 0;
  for (const int cost : costs) total += cost;
  if (total <= screen_columns) return std::nullopt;
  const ScreenLooks looks = screen_looks(shown, frame);
  const std::vector<int> shifts = voted_shifts(looks, costs);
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
      const int cost = from >= 1 && from <= screen_rows ? row_cost(looks, shown, frame, r, from)
                                                        : screen_columns;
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

}  // namespace gq::vt
