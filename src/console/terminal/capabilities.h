#pragma once
// What the terminal can do, decided from evidence in this order: the terminal's own answers
// to the start-up queries; terminfo's entry for TERM; TERM's name; and only then variables
// inherited from whatever started us (COLORTERM, XTERM_VERSION), which a multiplexer in
// between cannot vouch for.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/vt/charset.h"
#include "console/vt/renderer.h"
#include "console/vt/terminal_replies.h"

namespace gq {

// What terminfo (ncurses' database, through libtinfo) says about TERM.
struct TerminfoFacts {
  bool found = false;
  int colours = -1;            // colors#; -1 where not given
  bool direct_colour = false;  // RGB or Tc, or colors# of 2^24
  bool repeat = false;         // rep
  bool erase_characters = false;  // ech
  bool background_colour_erase = false;  // bce
  bool scroll_by_count = false;  // indn
  bool cursor_style = false;     // Ss (DECSCUSR)
};

TerminfoFacts terminfo_for(const std::string& term);

// The parts of the environment that say what the terminal can do.
struct TerminalEnvironment {
  std::string term;          // $TERM
  std::string colorterm;     // $COLORTERM
  bool inside_tmux = false;  // $TMUX is set
  // $XTERM_VERSION is set. Everything started from an xterm inherits it (screen, urxvt), so
  // it decides nothing: xterm's own answer does.
  bool real_xterm = false;
  TerminfoFacts terminfo{};
  std::string codeset = "UTF-8";  // the locale's character set (nl_langinfo(CODESET))

  static TerminalEnvironment of_process();
};

// The terminal nearest to us, as its answers name it.
enum class TerminalKind { unknown, xterm, kitty, tmux, screen, urxvt, other_direct_colour };
TerminalKind kind_of(const TerminalAnswers& answers);

struct TerminalOptions {
  RenderOptions render{};
  // The PC's blinking underline cursor (DECSCUSR 3) while the magazine runs.
  bool pc_cursor = false;
  // Colours 0-15 set to the VGA palette (OSC 4) and given back at exit.
  bool vga_palette = false;
  // The progressive keyboard protocol's flags pushed while the magazine runs: only where the
  // terminal answered the flags query, which says it has the protocol.
  bool keyboard_protocol = false;
  // Cursor shape and palette go through GNU screen to the terminal it runs in (screen has
  // neither of its own), where that terminal answered through it.
  bool through_screen = false;
  // UTF-8 where the locale is; else, or where the terminal draws block glyphs two columns
  // wide, ASCII, unless the command line chose. `charset_notice` is the line that says so.
  Charset charset = Charset::utf8;
  std::optional<Charset> forced_charset;
  std::string charset_notice;
  // The clock for key timing, in ms. Empty means CLOCK_MONOTONIC; tests may stop it so a
  // split sequence cannot time out between two writes. Delays always use CLOCK_MONOTONIC.
  std::function<std::int64_t()> key_clock_ms;
  // Ask the terminal at start-up and decide the above again from its answers, the
  // environment and the colours forced on the command line.
  bool probe = false;
  TerminalEnvironment environment{};
  std::optional<ColourMode> forced_colours;
};

// Everything decided from the evidence; `forced` (the command line's colours) wins.
TerminalOptions terminal_options_for(const TerminalEnvironment& environment,
                                     const TerminalAnswers& answers = {},
                                     std::optional<ColourMode> forced = std::nullopt,
                                     std::optional<Charset> forced_charset = std::nullopt);

// The probe fitting this terminal before anything is known of it.
ProbeRequest probe_request_for(const TerminalEnvironment& environment,
                               std::optional<Charset> forced_charset = std::nullopt);

bool is_utf8_codeset(std::string_view codeset);

}  // namespace gq
