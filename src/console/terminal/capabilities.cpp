#include "capabilities.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace gq {
namespace {

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

struct KnownVersion {
  std::string_view prefix;  // of the XTVERSION text
  TerminalKind kind;
};

constexpr std::array<KnownVersion, 7> known_versions = {{
    {"XTerm(", TerminalKind::xterm},
    {"kitty(", TerminalKind::kitty},
    {"tmux ", TerminalKind::tmux},
    {"WezTerm ", TerminalKind::other_direct_colour},
    {"foot(", TerminalKind::other_direct_colour},
    {"contour ", TerminalKind::other_direct_colour},
    {"mintty ", TerminalKind::other_direct_colour},
}};

// The secondary device attributes' first number, for the terminals that answer no XTVERSION.
struct KnownId {
  int id;
  TerminalKind kind;
};

constexpr std::array<KnownId, 4> known_ids = {{
    {65, TerminalKind::other_direct_colour},  // VTE, under every terminal built on it
    {83, TerminalKind::screen},               // 'S'
    {84, TerminalKind::tmux},                 // 'T'
    {85, TerminalKind::urxvt},                // 'U'
}};

// ECH came with the VT220; every family below has it, an unknown TERM may not.
constexpr std::array<std::string_view, 6> ech_terminal_families = {"xterm", "screen", "tmux",
                                                                   "linux", "rxvt",   "vt220"};

bool multiplexer_term(std::string_view term) {
  return term.starts_with("screen") || term.starts_with("tmux");
}

ColourMode colour_mode_for(const TerminalEnvironment& environment, const TerminalAnswers& answers,
                           TerminalKind kind, bool& vga_palette) {
  vga_palette = false;
  const std::string& term = environment.term;
  const TerminfoFacts& terminfo = environment.terminfo;
  // The console's own palette has 16 colours, whatever COLORTERM says.
  if (term == "linux") return ColourMode::ansi16;
  // COLORTERM is inherited: inside screen or tmux it speaks of the terminal outside, which
  // the multiplexer may not pass 24-bit colour to. Only tmux's own answer vouches for it
  // (tmux takes 24-bit colour and converts it for the terminal outside).
  const bool colorterm_counts = kind == TerminalKind::tmux ||
                                (kind != TerminalKind::screen && !multiplexer_term(term));
  const bool truecolor = kind == TerminalKind::kitty || kind == TerminalKind::other_direct_colour ||
                         terminfo.direct_colour || contains(term, "direct") ||
                         (colorterm_counts &&
                          (environment.colorterm == "truecolor" || environment.colorterm == "24bit"));
  if (truecolor) return ColourMode::truecolor;
  if (terminfo.colours >= 256 || contains(term, "256color")) return ColourMode::xterm256;
  if (answers.palette_complete()) {
    vga_palette = true;
    return ColourMode::ansi16;
  }
  // These have had 256 colours for a long time, whatever TERM says.
  if (kind == TerminalKind::xterm || kind == TerminalKind::urxvt || kind == TerminalKind::tmux)
    return ColourMode::xterm256;
  return ColourMode::ansi16;
}

}  // namespace

TerminalEnvironment TerminalEnvironment::of_process() {
  TerminalEnvironment environment;
  environment.term = environment_value("TERM");
  environment.colorterm = environment_value("COLORTERM");
  environment.inside_tmux = !environment_value("TMUX").empty();
  environment.real_xterm = !environment_value("XTERM_VERSION").empty();
  environment.terminfo = terminfo_for(environment.term);
  // The locale as main() set it from the environment.
  environment.codeset = nl_langinfo(CODESET);
  return environment;
}

namespace {

std::string folded(std::string_view codeset) {
  std::string letters;
  for (const char c : codeset) {
    if (c != '-' && c != '_') letters += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return letters;
}

// The C locale's: no locale is set up at all, which says nothing of the terminal.
bool is_unset_codeset(std::string_view codeset) {
  const std::string letters = folded(codeset);
  return letters == "ansix3.41968" || letters == "ascii" || letters == "usascii";
}

// One line on stderr at the end, short enough for one row: `why` says what is not UTF-8.
std::string ascii_notice(std::string_view why) {
  return "glimmerquarter: ASCII for " + std::string(why) + "; LANG=C.UTF-8 shows the real glyphs";
}

}  // namespace

bool is_utf8_codeset(std::string_view codeset) { return folded(codeset) == "utf8"; }

TerminalKind kind_of(const TerminalAnswers& answers) {
  if (answers.version) {
    for (const KnownVersion& known : known_versions) {
      if (answers.version->starts_with(known.prefix)) return known.kind;
    }
  }
  if (answers.secondary_id) {
    for (const KnownId& known : known_ids) {
      if (*answers.secondary_id == known.id) return known.kind;
    }
  }
  return TerminalKind::unknown;
}

TerminalOptions terminal_options_for(const TerminalEnvironment& environment,
                                     const TerminalAnswers& answers,
                                     std::optional<ColourMode> forced,
                                     std::optional<Charset> forced_charset) {
  TerminalOptions options;
  options.environment = environment;
  options.forced_colours = forced;
  options.forced_charset = forced_charset;
  const bool unset = is_unset_codeset(environment.codeset);
  if (forced_charset) {
    options.charset = *forced_charset;
  } else if (!is_utf8_codeset(environment.codeset) && !unset) {
    options.charset = Charset::ascii;
    options.charset_notice = ascii_notice(environment.codeset);
  } else if (unset && answers.glyph_column && *answers.glyph_column > 3) {
    // No locale, and the probe glyph's three UTF-8 bytes took a column each (or more).
    options.charset = Charset::ascii;
    options.charset_notice = ascii_notice("no UTF-8 terminal");
  } else if (answers.glyph_column && *answers.glyph_column == 3) {
    // The probe's block glyph took two columns: every block and line would shift its row.
    options.charset = Charset::ascii;
    options.charset_notice =
        "glimmerquarter: ASCII, as this terminal draws block glyphs two columns wide";
  }
  RenderOptions& render = options.render;
  const std::string& term = environment.term;
  const TerminfoFacts& terminfo = environment.terminfo;
  const TerminalKind kind = kind_of(answers);

  bool vga_palette = false;
  render.colour_mode = colour_mode_for(environment, answers, kind, vga_palette);
  if (forced) {
    render.colour_mode = *forced;
    vga_palette = vga_palette && *forced == ColourMode::ansi16;
  }
  options.vga_palette = vga_palette;
  // The second fence came back through screen: a terminal answers there.
  options.through_screen = kind == TerminalKind::screen && answers.fences >= 2;

  // REP where the terminal itself says it is one that does it right, or where terminfo has
  // it for a TERM that names one terminal; every kind of terminal calls itself xterm, and
  // many of them lack REP, so there only xterm's own answer counts.
  const bool repeat_by_answer =
      kind == TerminalKind::xterm || kind == TerminalKind::tmux || kind == TerminalKind::kitty;
  const bool repeat_by_terminfo = kind == TerminalKind::unknown && terminfo.repeat &&
                                  !term.starts_with("xterm") && !multiplexer_term(term);
  render.repeat_and_erase = repeat_by_answer || repeat_by_terminfo;
  render.erase_characters =
      render.repeat_and_erase || terminfo.erase_characters ||
      std::any_of(ech_terminal_families.begin(), ech_terminal_families.end(),
                  [&](std::string_view family) { return term.starts_with(family); });
  // The Linux console has no SU/SD (terminfo: no indn).
  render.scroll_by_count = terminfo.found ? terminfo.scroll_by_count : term != "linux";
  // GNU screen erases in the default colours unless told otherwise (defbce); tmux, which may
  // also call itself "screen", uses the pen's background.
  if (kind == TerminalKind::screen) {
    render.background_colour_erase = false;
  } else if (kind != TerminalKind::unknown) {
    render.background_colour_erase = true;
  } else {
    render.background_colour_erase = environment.inside_tmux || !term.starts_with("screen");
  }
  // Raw mode turns the output's newline translation off (tty.cpp): LF is one row down.
  render.line_feed_moves_down = true;
  // A multiplexer in between (tmux 3.3a, GNU screen) neither answers the query nor passes it
  // on, so the flags are pushed only to a terminal that reads our keys itself.
  options.keyboard_protocol = answers.keyboard_flags.has_value();
  options.pc_cursor = (kind != TerminalKind::unknown && kind != TerminalKind::screen) ||
                      answers.cursor_style.has_value() || terminfo.cursor_style ||
                      options.through_screen;
  return options;
}

ProbeRequest probe_request_for(const TerminalEnvironment& environment,
                               std::optional<Charset> forced_charset) {
  ProbeRequest request;
  // The probe glyph is UTF-8: elsewhere its bytes could be anything, C1 controls included.
  request.glyph_width = forced_charset ? *forced_charset == Charset::utf8
                                       : is_utf8_codeset(environment.codeset) ||
                                             is_unset_codeset(environment.codeset);
  // The Linux console takes an OSC for a palette command of its own and prints the rest, and
  // has meanings of its own for some of the other queries.
  request.palette = environment.term != "linux";
  request.identity = environment.term != "linux";
  request.palette_through_screen = environment.term.starts_with("screen") && !environment.inside_tmux;
  return request;
}

}  // namespace gq
