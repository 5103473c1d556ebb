#pragma once
// The frame writer: the bytes for one frame's changed cells, row by row, each run by its
// cheapest means (print, REP, ECH, EL, or a scroll the planner chose), and the cursor moves
// between them.

#include <array>
#include <cstdint>
#include <string>

#include "renderer.h"
#include "scroll_plan.h"

namespace gq::vt {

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
  int erase_run(int row, int column, const RowFlags& need, bool corner, int& declined_until);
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

}  // namespace gq::vt
