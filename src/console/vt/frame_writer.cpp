#include "frame_writer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "colours.h"
#include "cost_model.h"
#include "glyphs.h"
#include "shown_cells.h"

namespace gq::vt {

inline bool FrameWriter::needs_drawing(int row, int column) const {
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
  const bool* known = shown_.known.data() + cell_index(row, 1);
  for (int column = 1; column <= screen_columns; ++column) {
    const auto k = static_cast<std::size_t>(column - 1);
    // Four equal, known cells at a time need nothing (a wide glyph before them aside).
    if (k % cells_per_word == 0 &&
        same_word(&shown_.cells[at + 2 * k], &frame_.cells[at + 2 * k]) && all_known(known + k)) {
      column += static_cast<int>(cells_per_word) - 1;
      continue;
    }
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
  int erase_declined_until = 1;
  int column = 1;
  while (column <= screen_columns) {
    if (!need[column]) {
      ++column;
      continue;
    }
    if (column >= declined_until && erase_line(row, column, need, declined_until)) {
      check_corner();
      erase_declined_until = 1;
      continue;
    }
    if (may_erase_characters() && options_.background_colour_erase &&
        column >= erase_declined_until) {
      if (const int erased = erase_run(row, column, need, corner, erase_declined_until);
          erased > 0) {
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
    if (!need[c]) redraw += static_cast<int>(glyph_utf8(glyph(row, c)).size());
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
// Returns the cells erased, or 0. Declined in a known pen, it would be declined again further
// into the run while the count keeps its digits (the run is shorter and saves no more):
// `declined_until` says how far.
int FrameWriter::erase_run(int row, int column, const RowFlags& need, bool corner,
                           int& declined_until) {
  if (!is_blank(glyph(row, column))) return 0;
  // (The cursor's cell is drawn in its own colours, which would change the pen.)
  const bool pen_stays = pen_known() && !cursor_at(frame_, row, column);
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
  if (n < 2) return 0;  // and not further in: the run only gets shorter
  int next = column + n;
  while (next <= screen_columns && !need[next]) ++next;
  // Spaces leave the cursor just past the run, ECH where it was: a move past it is owed when
  // that is where the next cell, or the frame's cursor, is.
  const bool cursor_after = next > screen_columns && cursor_at(frame_, row, column + n);
  const int move_after = next == column + n || cursor_after ? counted_cost(n) : 0;
  if (3 + digit_count(n) + move_after >= needed) {
    // Until the count loses a digit, which makes ECH and the move after it cheaper.
    if (pen_stays) declined_until = column + (n >= 10 ? n - 9 : n);
    return 0;
  }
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
  if (!options_.repeat_and_erase || glyph_utf8(g).size() != 1) return 1;
  const std::uint8_t attr = pen();
  int k = 0;
  while (column + k + 1 <= last_column && need[column + k + 1] && glyph(row, column + k + 1) == g &&
         attribute_to_draw(row, column + k + 1) == attr) {
    ++k;
  }
  if (k == 0 || counted_cost(k) >= k * static_cast<int>(glyph_utf8(g).size())) return 1;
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
    cost += static_cast<int>(glyph_utf8(glyph(row, column)).size());
  }
  return cost;
}

// The cheapest way there: CUP, or a vertical step (VPA, CUU, CUD, or CNL and CPL, which also
// go to column 1) followed by a horizontal one (CHA, CR, CR and CUF, CUF, CUB, BS, or printing
// the cells in between again). Relative steps only from a column that is known.
void FrameWriter::move_to(int row, int column) {
  if (shown_.row == row && shown_.column == column) return;
  enum class Vertical { none, vpa, cud, cuu, cnl, cpl, lf };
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
    // Never past row 25, the bottom margin between scrolls, where LF would scroll.
    if (options_.line_feed_moves_down && row > from_row)
      consider(Vertical::lf, rows, shown_.column);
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
      case Vertical::lf:
        out_.append(static_cast<std::size_t>(rows), '\n');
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

}  // namespace gq::vt
