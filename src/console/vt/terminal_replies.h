#pragma once
// Asking the terminal what it is: the queries written once at start-up, and what its answers
// say. Pure: the key decoder separates answers from keys; this reads them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gq {

struct ProbeRequest {
  // A block glyph printed at the start of the row, then the cursor asked for: where it
  // stands says how wide the terminal draws the glyph. Only for UTF-8 output.
  bool glyph_width = true;
  // The colours 0-15 asked for (OSC 4). Not for the Linux console, which prints the query.
  bool palette = true;
  // The same palette query again through GNU screen to the terminal it runs in.
  bool palette_through_screen = false;
  // XTVERSION, the keyboard flags, DECRQM and DECRQSS. Not for the Linux console, which
  // reads "CSI > 0 q" as its keyboard lights' DECLL and "CSI ? u" as a cursor restore.
  bool identity = true;
};

// One write: the queries, fenced by a primary device attributes request, which every
// terminal answers last (and which even the least capable ones answer).
std::string probe_queries(const ProbeRequest& request);
// The fences the probe asks for: one more through screen.
inline int fences_asked(const ProbeRequest& request) { return request.palette_through_screen ? 2 : 1; }

// The cursor report of the width probe arrives before the fence; the probe glyph is erased
// again by the line the probe ends with.
inline constexpr std::string_view probe_glyph_utf8 = "\xE2\x96\x88";  // U+2588 FULL BLOCK

struct TerminalAnswers {
  int fences = 0;                        // primary device attributes answers
  std::optional<std::string> version;    // XTVERSION's text: "XTerm(379)", "kitty(0.26.5)", "tmux 3.3a"
  std::optional<int> secondary_id;       // the first number of the secondary device attributes
  std::optional<int> keyboard_flags;     // the progressive keyboard protocol's flags
  std::optional<int> synchronized_output;  // DECRQM's answer for mode 2026 (0-4)
  std::optional<int> cursor_style;       // DECSCUSR's value as DECRQSS reports it
  std::array<std::optional<std::string>, 16> palette{};  // "rgb:..." per colour, as read
  std::optional<int> glyph_column;       // the column after the probe glyph (2: one wide)
  int replies = 0;                       // answers read, of any kind

  bool palette_complete() const;
};

// Reads one complete control sequence (a CSI, or an OSC / DCS string with its terminator) the
// key decoder did not take for a key. False when it answers none of the probe's queries.
bool read_reply(std::string_view sequence, TerminalAnswers& answers);

// A palette entry as the terminal gave it, if it is safe to write back: "rgb:" and three
// groups of hex digits, nothing else.
bool valid_colour_value(std::string_view value);

}  // namespace gq
