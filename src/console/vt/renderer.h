#pragma once
// Frames to terminal bytes. No I/O: the renderer remembers what the terminal shows and returns
// what must be written to make it show the next frame; the device writes it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "colours.h"
#include "console/screen.h"
#include "glyphs.h"

namespace gq {

struct RenderOptions {
  ColourMode colour_mode = ColourMode::truecolor;
  // REP (repeat the last glyph) and ECH (erase cells in the current background): only for
  // terminals known to do both right.
  bool repeat_and_erase = false;
  // Rows that moved up or down inside a band are moved with a scroll region when cheaper.
  bool detect_scrolls = true;
  // SU and SD (CSI n S / T) move a band by n rows in one sequence; the Linux console lacks
  // them, and there each row takes an IND or RI.
  bool scroll_by_count = true;
  // EL and ED erase in the pen's background (xterm's bce), so runs of blanks may be erased
  // rather than printed. GNU screen without "defbce on" erases in the default colours.
  bool background_colour_erase = true;
  // ECH alone: VT220's erase of n cells, which the Linux console, xterm, screen, tmux and
  // xterm.js all have (REP is the part only some terminals do right).
  bool erase_characters = false;
  // LF moves the cursor one row down in its column: the output's newline translation (ONLCR)
  // is off, as the terminal device sets it. Then LF is the cheapest step down.
  bool line_feed_moves_down = false;

  friend bool operator==(const RenderOptions&, const RenderOptions&) = default;
};

// What the terminal shows, as far as the renderer knows.
struct ShownScreen {
  ScreenImage cells{};
  std::array<bool, screen_cells> known{};
  int fg = -1;  // the pen; -1 where unknown (after SGR 0 the colours are the terminal's own)
  int bg = -1;
  int blink = -1;
  int row = 0;     // the terminal's cursor; 0 where unknown (after a glyph that may draw
  int column = 0;  // wide, or in the pending-wrap state past column 80)
};

class Renderer {
 public:
  explicit Renderer(RenderOptions options = {});

  // Appends the bytes that turn the last rendered frame into this one: nothing when nothing
  // changed, a cursor move when only the cursor did, else the changes, as one synchronized
  // update where the terminal might otherwise show them in parts (over 1 KiB). After
  // invalidate() (and at first) the screen is cleared and drawn whole, always synchronized.
  void render(const Frame& frame, std::string& out);
  std::string render(const Frame& frame);

  // The terminal's content is no longer known (resized, or something else was drawn).
  void invalidate() { valid_ = false; }

  // Width and height (0: unknown). Only where column 80 is the last one can printing there
  // wrap, and only there does the renderer guard against it. EL and a scroll fill rows to the terminal's right edge, ED
  // the whole screen, in the pen's background: only where that edge is column 80 (and for ED
  // the last row 25) do they stay inside the magazine's area, and only there are they used
  // with a colour.
  void set_terminal_size(int columns, int rows) {
    column_80_is_last_ = columns <= screen_columns;
    erase_stays_inside_ = columns == screen_columns;
    clear_stays_inside_ = columns == screen_columns && rows == screen_rows;
  }

  const RenderOptions& options() const { return options_; }

 private:
  RenderOptions options_;
  ShownScreen shown_{};
  Cursor cursor_{};
  bool valid_ = false;
  bool column_80_is_last_ = true;
  bool erase_stays_inside_ = false;
  bool clear_stays_inside_ = false;
};

// Shown instead of the frame while the terminal is smaller than 80x25: the whole screen
// cleared and a short centred request to enlarge it.
std::string render_size_notice(int columns, int rows);

// Asks the terminal to bracket what is pasted, so that the key decoder can drop a paste whole.
inline constexpr std::string_view bracket_pastes = "\033[?2004h";

// Leaves the terminal in its everyday state at exit: colours reset, the cursor shown, pastes
// no longer bracketed.
inline constexpr std::string_view restore_sequence = "\033[0m\033[?25h\033[?2004l";

}  // namespace gq
