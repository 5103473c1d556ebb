/*
 * Turns a frame into the glyphs and escape sequences that redraw it over what the terminal shows.
 * next() encodes the plain difference, then the shifts that best_shifts() picks from row_costs(),
 * each on its own copy of the shown state, and keeps the shortest result. Encoder handles a wrong
 * cell in a fixed order: move, pen, glyph. Shown mirrors the terminal, so whatever is sent must
 * also be recorded there, or the next frame is compared with the wrong screen. Rows and columns
 * count from 1.
 */
#include "greedy_encoder.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "console/cp437.h"

namespace gq::bench {
namespace {

using Pen = GreedyEncoder::Pen;
using Cell = GreedyEncoder::Cell;
using Shown = GreedyEncoder::Shown;

// best_shifts() ranks by cells, not bytes, so this many of its best are encoded in full to learn
// their real length.
constexpr int candidates_tried = 8;

// One to three bytes, which is enough up to U+FFFF: U+2588 becomes E2 96 88.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Built on the first call and kept until the program ends, so the references glyph_bytes() returns
// stay valid.
const std::array<std::string, 256>& glyph_table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = utf8(cp437_to_unicode[i]);
    return t;
  }();
  return table;
}

const std::string& glyph_bytes(std::uint8_t glyph) { return glyph_table()[glyph]; }

// Tests the character rather than the code, so any code that maps to a space or no-break space
// counts.
bool is_blank(std::uint8_t glyph) {
  const char32_t c = cp437_to_unicode[glyph];
  return c == U' ' || c == 0xA0;
}

// What one cell of the new frame asks for.
struct Wanted {
  std::uint8_t glyph = 0;
  Pen pen{};
  bool colour_shows = true;  // foreground and blink matter (not a blank away from the cursor)
};

Wanted wanted_at(const Frame& frame, int row, int column) {
  const std::size_t at = cell_offset(column, row);
  // The attribute byte follows its glyph byte: 0x1E gives foreground 14 on background 1, without
  // blink.
  const CellAttribute a = split_attribute(frame.cells[at + 1]);
  const std::uint8_t glyph = frame.cells[at];
  const bool under_cursor = frame.cursor.row == row && frame.cursor.column == column;
  return Wanted{glyph, Pen{a.foreground, a.background, a.blink}, !is_blank(glyph) || under_cursor};
}

// Compares characters, so two codes with the same character count as equal. A cell that is not
// known is never right, which is what makes the first frame come out whole.
bool looks_right(const Cell& cell, const Wanted& want) {
  if (!cell.known || cp437_to_unicode[cell.glyph] != cp437_to_unicode[want.glyph]) return false;
  if (cell.pen.bg != want.pen.bg) return false;
  return !want.colour_shows || (cell.pen.fg == want.pen.fg && cell.pen.blink == want.pen.blink);
}

Cell& cell_at(Shown& shown, int row, int column) {
  return shown.cells[static_cast<std::size_t>((row - 1) * screen_columns + column - 1)];
}
const Cell& cell_at(const Shown& shown, int row, int column) {
  return shown.cells[static_cast<std::size_t>((row - 1) * screen_columns + column - 1)];
}

// 1 is the default parameter of the moves and scrolls built with this, so ESC [ C already means
// one column.
std::string number_or_default(int n) { return n == 1 ? std::string() : std::to_string(n); }

// The pieces appended in order. (g++ 12 takes a literal + a temporary string for an
// overlapping copy and warns, -Wrestrict; appending says the same thing without the noise.)
template <typename... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string out;
  (out += ... += pieces);
  return out;
}

// ";n", or nothing for a parameter that may be left out.
std::string second_parameter(int n, int omitted) {
  return n == omitted ? std::string() : cat(";", std::to_string(n));
}

// On a tie the first argument wins. The result refers to one of the arguments, so a caller passing
// temporaries must copy it within the same expression.
const std::string& shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// Appends to out_ and updates shown_ in step. It holds both by reference, so they must outlive it,
// and a caller that is only trying a variant passes a copy of the shown state.
class Encoder {
 public:
  Encoder(Colours colours, Shown& shown, std::string& out)
      : colours_(colours), shown_(shown), out_(out) {}

  // Reading order lets put() leave the cursor on the next cell, so neighbouring wrong cells need
  // no move between them. The cursor is placed last because writing moves it.
  void draw(const Frame& frame) {
    for (int row = 1; row <= screen_rows; ++row) {
      for (int column = 1; column <= screen_columns; ++column) {
        const Wanted want = wanted_at(frame, row, column);
        if (looks_right(cell_at(shown_, row, column), want)) continue;
        go_to(frame, row, column);
        set_pen(want);
        put(want.glyph, row, column);
      }
    }
    place_cursor(frame.cursor.row, frame.cursor.column);
  }

  // Only where the cursor's place is known and no wrap is pending.
  void place_cursor(int row, int column) {
    // After a glyph in the last column the cursor still stands there, so that place needs nothing
    // sent. For another target the move also ends the pending wrap.
    if (shown_.pending_wrap && shown_.row == row && column == screen_columns) return;
    if (!shown_.pending_wrap && shown_.row == row && shown_.column == column) return;
    out_ += shortest_move(row, column);
    shown_.row = row;
    shown_.column = column;
    shown_.pending_wrap = false;
  }

 private:
  std::string fg_param(int colour) const {
    const auto i = static_cast<std::size_t>(colour);
    return colours_ == Colours::xterm256 ? "38;5;" + std::to_string(xterm256_index[i])
                                         : std::to_string(ansi16_foreground_sgr[i]);
  }
  std::string bg_param(int colour) const {
    const auto i = static_cast<std::size_t>(colour);
    // Background codes lie 10 above the foreground ones: PC colour 1 is 34 as foreground and 44 as
    // background.
    return colours_ == Colours::xterm256 ? "48;5;" + std::to_string(xterm256_index[i])
                                         : std::to_string(ansi16_foreground_sgr[i] + 10);
  }

  static std::string sgr(const std::vector<std::string>& params) {
    std::string s = "\033[";
    for (std::size_t i = 0; i < params.size(); ++i) s += (i == 0 ? "" : ";") + params[i];
    return s + "m";
  }

  // Builds two sequences and sends the shorter, the delta on a tie. With 16 colours, going from a
  // blinking pen to 37 on 40 with both colours changed takes 11 bytes as ESC [37;40;25m but 10 as
  // ESC [0;37;40m. Where the colour does not show, foreground and blink are no reason to send
  // anything.
  void set_pen(const Wanted& want) {
    const Pen& from = shown_.pen;
    const bool fg_changes = want.colour_shows && from.fg != want.pen.fg;
    const bool blink_changes = want.colour_shows && from.blink != want.pen.blink;
    const bool bg_changes = from.bg != want.pen.bg;
    if (!fg_changes && !blink_changes && !bg_changes) return;
    std::vector<std::string> delta;
    if (fg_changes) delta.push_back(fg_param(want.pen.fg));
    if (bg_changes) delta.push_back(bg_param(want.pen.bg));
    if (blink_changes) delta.push_back(want.pen.blink ? "5" : "25");
    std::vector<std::string> reset = {"0"};
    if (want.colour_shows) reset.push_back(fg_param(want.pen.fg));
    // The 0 before it has cleared the background too, so it is named even if it did not change.
    reset.push_back(bg_param(want.pen.bg));
    if (want.colour_shows && want.pen.blink) reset.push_back("5");
    const std::string by_delta = sgr(delta);
    const std::string by_reset = sgr(reset);
    if (by_reset.size() < by_delta.size()) {
      out_ += by_reset;
      // A reset that named no foreground leaves the terminal's own. Recording -1, which equals no
      // wanted colour, makes the next visible glyph name its foreground.
      shown_.pen = want.colour_shows ? want.pen : Pen{-1, want.pen.bg, false};
    } else {
      out_ += by_delta;
      if (fg_changes) shown_.pen.fg = want.pen.fg;
      if (blink_changes) shown_.pen.blink = want.pen.blink;
      shown_.pen.bg = want.pen.bg;
    }
  }

  void put(std::uint8_t glyph, int row, int column) {
    out_ += glyph_bytes(glyph);
    // Records the pen in force, not the one the frame asked for: a blank may be printed with
    // another foreground, and a later cursor on it would show that.
    cell_at(shown_, row, column) = Cell{glyph, shown_.pen, true};
    shown_.row = row;
    shown_.column = column == screen_columns ? column : column + 1;
    shown_.pending_wrap = column == screen_columns;
  }

  // The cheapest way to the cell about to be written: free where the terminal's own wrap or
  // advance puts the cursor there, else a move, or rewriting an unchanged gap in the pen.
  void go_to(const Frame& frame, int row, int column) {
    if (shown_.pending_wrap) {
      // The next glyph wraps here by itself. shown_.row stays on the old row until put() sets it.
      if (column == 1 && row == shown_.row + 1) {
        shown_.pending_wrap = false;
        return;
      }
    } else if (shown_.row == row && shown_.column == column) {
      return;
    }
    const std::string move = shortest_move(row, column);
    const int gap = gap_rewrite_bytes(frame, row, column);
    // Two ASCII cells rewritten cost 2 bytes, while ESC [2C costs 4. A tie goes to rewriting.
    if (gap >= 0 && static_cast<std::size_t>(gap) <= move.size()) {
      for (int c = shown_.column; c < column; ++c) put(cell_at(shown_, row, c).glyph, row, c);
      return;
    }
    out_ += move;
    shown_.row = row;
    shown_.column = column;
    shown_.pending_wrap = false;
  }

  // Bytes to rewrite the cells from the cursor up to `column` as they are, or -1 where that
  // is not possible without a change of pen.
  int gap_rewrite_bytes(const Frame& frame, int row, int column) const {
    if (shown_.pending_wrap || shown_.row != row || shown_.column >= column) return -1;
    int bytes = 0;
    for (int c = shown_.column; c < column; ++c) {
      // Asks whether the shown cell already looks as the current pen would draw it. draw() has
      // passed these cells, so they are right for the frame and rewriting them changes nothing
      // visible.
      Wanted as_is = wanted_at(frame, row, c);
      as_is.pen = shown_.pen;
      if (!looks_right(cell_at(shown_, row, c), as_is)) return -1;
      bytes += static_cast<int>(glyph_bytes(cell_at(shown_, row, c).glyph).size());
    }
    return bytes;
  }

  std::string shortest_move(int row, int column) const {
    // CUP works from anywhere, so it is the only choice while the cursor's place is unknown; the
    // other moves start from the recorded position. Row 5, column 1 is just ESC [5H.
    std::string best = cat("\033[", number_or_default(row), second_parameter(column, 1), "H");
    if (shown_.row == 0) return best;
    // From a pending wrap only moves that clear it first: CR or CHA, then any vertical one.
    const std::string vertical = vertical_move(row);
    if (shown_.pending_wrap) {
      const std::string cha = "\033[" + number_or_default(column) + "G";
      const std::string cr = cat("\r", column == 1 ? std::string() : forward(column - 1));
      return shorter(best, shorter(cha, cr) + vertical);
    }
    return shorter(best, vertical + horizontal_move(column));
  }

  static std::string forward(int n) { return "\033[" + number_or_default(n) + "C"; }

  std::string horizontal_move(int column) const {
    const int from = shown_.column;
    if (column == from) return {};
    std::string best = "\033[" + number_or_default(column) + "G";
    best = shorter(best, cat("\r", column == 1 ? std::string() : forward(column - 1)));
    if (column > from) return shorter(best, forward(column - from));
    best = shorter(best, "\033[" + number_or_default(from - column) + "D");
    // One byte per column wins over short distances: from column 10 to 8, two backspaces beat the
    // 4 bytes of ESC [8G or ESC [2D.
    return shorter(best, std::string(static_cast<std::size_t>(from - column), '\b'));
  }

  std::string vertical_move(int row) const {
    const int from = shown_.row;
    if (row == from) return {};
    const std::string vpa = "\033[" + number_or_default(row) + "d";
    if (row < from) return shorter(vpa, "\033[" + number_or_default(from - row) + "A");
    const std::string down = shorter(vpa, "\033[" + number_or_default(row - from) + "B");
    // Relies on a line feed going straight down, so the terminal must not add a carriage return.
    // With the target row on the screen, none of them scrolls it.
    return shorter(down, std::string(static_cast<std::size_t>(row - from), '\n'));
  }

  Colours colours_;
  Shown& shown_;
  std::string& out_;
};

// The band runs from top to bottom, both rows included.
struct Shift {
  int top = 1;
  int bottom = 25;
  int lines = 1;
  bool up = true;  // content moves up (SU): the view went down
  int cells = 0;   // cells left to write after it
};

// Cells of each new row that a shown row (or a blank scrolled-in line) would leave wrong.
struct RowCosts {
  std::array<std::array<int, screen_rows + 1>, screen_rows + 1> against{};  // [new][shown]
  std::array<int, screen_rows + 1> against_blank{};
};

// Compares each new row with each shown row once, so best_shifts() can price a band by adding row
// totals instead of looking at cells again. Index 0 of the tables stays unused.
RowCosts row_costs(const Shown& shown, const Frame& frame) {
  RowCosts costs;
  const Cell blank{32, Pen{shown.pen.fg, shown.pen.bg, false}, true};
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const Wanted want = wanted_at(frame, row, column);
      costs.against_blank[static_cast<std::size_t>(row)] += looks_right(blank, want) ? 0 : 1;
      for (int from = 1; from <= screen_rows; ++from) {
        costs.against[static_cast<std::size_t>(row)][static_cast<std::size_t>(from)] +=
            looks_right(cell_at(shown, from, column), want) ? 0 : 1;
      }
    }
  }
  return costs;
}

// Every shift of every band, by the cells it leaves to write; the best few, if any beat none.
std::vector<Shift> best_shifts(const RowCosts& costs) {
  const auto cost = [&](int row, int from) {
    return costs.against[static_cast<std::size_t>(row)][static_cast<std::size_t>(from)];
  };
  // Cells to write without a shift, the figure a shift has to beat.
  int plain = 0;
  for (int row = 1; row <= screen_rows; ++row) plain += cost(row, row);
  std::vector<Shift> shifts;
  for (int top = 1; top <= screen_rows; ++top) {
    for (int bottom = top + 1; bottom <= screen_rows; ++bottom) {
      // At least one row of the band keeps shown content; a longer shift would only blank it.
      for (int lines = 1; lines <= bottom - top; ++lines) {
        for (const bool up : {true, false}) {
          int cells = plain;
          for (int row = top; row <= bottom; ++row) {
            cells -= cost(row, row);
            // Moving rows 1 to 25 up by 1 gives row 24 what row 25 showed, while row 25 has no
            // source inside the band and is priced as blank.
            const int from = up ? row + lines : row - lines;
            cells += (from >= top && from <= bottom)
                         ? cost(row, from)
                         : costs.against_blank[static_cast<std::size_t>(row)];
          }
          // On the first frame nothing gets in: the cells are unknown, and a blank in the pen's
          // background of -1 matches no wanted cell.
          if (cells < plain) shifts.push_back(Shift{top, bottom, lines, up, cells});
        }
      }
    }
  }
  const auto fewer = [](const Shift& a, const Shift& b) { return a.cells < b.cells; };
  const std::size_t keep = std::min<std::size_t>(shifts.size(), candidates_tried);
  std::partial_sort(shifts.begin(), shifts.begin() + static_cast<std::ptrdiff_t>(keep),
                    shifts.end(), fewer);
  shifts.resize(keep);
  return shifts;
}

// Rows 3 to 20 up by one give ESC [3;20r, ESC [S, ESC [r. A shift of the whole screen needs no
// region, so only the scroll is sent.
std::string scroll_bytes(const Shift& shift) {
  const char verb = shift.up ? 'S' : 'T';
  const std::string scroll = "\033[" + number_or_default(shift.lines) + verb;
  if (shift.top == 1 && shift.bottom == screen_rows) return scroll;
  const std::string region = cat("\033[", number_or_default(shift.top),
                                 second_parameter(shift.bottom, screen_rows), "r");
  return region + scroll + "\033[r";
}

// Does to the shown state what scroll_bytes() does to the terminal; the two must change together.
void apply_shift(Shown& shown, const Shift& shift) {
  // The scroll goes out before any new SGR, so the lines it brings in take the background of the
  // pen left by the last frame. row_costs() assumes the same blank.
  const Cell blank{32, Pen{shown.pen.fg, shown.pen.bg, false}, true};
  // Source and target rows overlap, so the rows are read from a copy.
  Shown before = shown;
  for (int row = shift.top; row <= shift.bottom; ++row) {
    const int from = shift.up ? row + shift.lines : row - shift.lines;
    for (int column = 1; column <= screen_columns; ++column) {
      cell_at(shown, row, column) =
          (from >= shift.top && from <= shift.bottom) ? cell_at(before, from, column) : blank;
    }
  }
  if (shift.top != 1 || shift.bottom != screen_rows) {
    shown.row = 1;  // DECSTBM homes the cursor
    shown.column = 1;
    shown.pending_wrap = false;
  }
}

}  // namespace

// The caller must send each result in full and in order, because shown_ then takes it as drawn. A
// frame that already looks right, with its cursor in place, gives an empty string.
std::string GreedyEncoder::next(const Frame& frame) {
  std::string best;
  Shown best_shown = shown_;
  Encoder(colours_, best_shown, best).draw(frame);
  last_scrolled_ = false;
  for (const Shift& shift : best_shifts(row_costs(shown_, frame))) {
    // Each candidate starts from the state before this frame, not from the best one so far.
    Shown shifted = shown_;
    std::string bytes = scroll_bytes(shift);
    apply_shift(shifted, shift);
    // bytes already holds the scroll, so the length compared below covers the scroll and the
    // drawing. A tie keeps the earlier result, the plain one first.
    Encoder(colours_, shifted, bytes).draw(frame);
    if (bytes.size() < best.size()) {
      best = std::move(bytes);
      best_shown = shifted;
      last_scrolled_ = true;
    }
  }
  shown_ = best_shown;
  return best;
}

}  // namespace gq::bench
