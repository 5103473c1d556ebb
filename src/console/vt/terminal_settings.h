#pragma once
// Settings the magazine changes in the terminal for as long as it runs, and the bytes that
// give the terminal's own back: the PC's cursor shape and the VGA palette.

#include <string>
#include <string_view>

#include "terminal_replies.h"

namespace gq {

// The progressive keyboard protocol's "disambiguate escape codes" flag, pushed onto the
// terminal's stack of flags for as long as the magazine runs (Escape then comes as a sequence
// of its own and needs no gap), and popped again, which leaves whatever was there before.
inline constexpr std::string_view keyboard_flags_push = "\033[>1u";
inline constexpr std::string_view keyboard_flags_pop = "\033[<u";

// DECSCUSR 3: a blinking underline, the PC text mode's cursor.
inline constexpr std::string_view pc_cursor_shape = "\033[3 q";

// The shape the terminal reported (DECRQSS), else its configured default (DECSCUSR 0).
std::string cursor_shape_restore(const TerminalAnswers& answers);

// A sequence for the terminal GNU screen runs in, inside screen's pass-through string (it
// must not hold ESC \ itself).
std::string through_screen(std::string_view sequence);

// OSC 4 setting colours 0-15 to the VGA palette (reference/vga-palette.tsv), by ANSI colour
// number: ANSI 3 is the PC's brown, ANSI 1 its red. Through GNU screen the sequence goes
// inside screen's pass-through string to the terminal screen runs in.
std::string vga_palette_set(bool via_screen);

// Each colour back as the terminal reported it (only answers that passed valid_colour_value
// are kept); OSC 104 (reset to the terminal's defaults) for any it did not report.
std::string palette_restore(const TerminalAnswers& answers, bool via_screen);

}  // namespace gq
