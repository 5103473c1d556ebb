// What the program decides about a terminal from the evidence: its answers first, then
// terminfo for TERM (the machine's real database), TERM's name, and only last the variables
// inherited through whatever sits in between.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal/capabilities.h"

namespace gq {
namespace {

// Takes the answers by value and hands back the filled copy, so the helpers can wrap their return
// in it. Every entry gets the same reply: the decisions tested here turn on whether the palette
// was answered, not on the colours in it.
TerminalAnswers full_palette(TerminalAnswers answers) {
  for (auto& entry : answers.palette) entry = "rgb:00/00/00";
  return answers;
}

TerminalAnswers xterm_answers() {
  TerminalAnswers answers;
  answers.fences = 1;
  answers.version = "XTerm(379)";
  answers.secondary_id = 41;
  answers.cursor_style = 2;
  return full_palette(answers);
}

// Against the silent kitty row, these answers turn both repeat and pc_cursor from false to true;
// truecolor is expected either way, since the terminfo entry alone grants it.
TerminalAnswers kitty_answers() {
  TerminalAnswers answers;
  answers.fences = 1;
  answers.version = "kitty(0.26.5)";
  answers.secondary_id = 1;
  answers.keyboard_flags = 0;
  answers.synchronized_output = 2;
  return full_palette(answers);
}

// Leaves the palette unanswered, unlike the xterm and kitty answers, so no tmux row expects
// vga_palette.
TerminalAnswers tmux_answers() {
  TerminalAnswers answers;
  answers.fences = 1;
  answers.version = "tmux 3.3a";
  answers.secondary_id = 84;
  return answers;
}

// Carries no version, so the secondary id is all that sets this reply apart from the VTE and urxvt
// ones (83 against 65 and 85).
TerminalAnswers screen_answers() {
  TerminalAnswers answers;
  answers.fences = 1;
  answers.secondary_id = 83;
  return answers;
}

// The terminal screen runs in answered the second fence, sent through screen.
TerminalAnswers through_screen(TerminalAnswers answers) {
  // One fence means only the nearest program answered; the second stands for the terminal outside.
  // Raising 1 to 2 is the whole difference between the through_screen expectations of true and
  // false below.
  answers.fences = 2;
  return answers;
}

TerminalAnswers vte_answers() {
  TerminalAnswers answers;
  answers.fences = 1;
  answers.secondary_id = 65;
  return answers;
}

TerminalAnswers urxvt_answers() {
  TerminalAnswers answers;
  answers.fences = 1;
  answers.secondary_id = 85;
  return answers;
}

// The two flags are easy to swap: tmux comes first, so an xterm that sets its version variable is
// written environment("xterm", "", false, true).
TerminalEnvironment environment(std::string term, std::string colorterm, bool tmux = false,
                                bool xterm_version = false) {
  TerminalEnvironment environment{std::move(term), std::move(colorterm), tmux, xterm_version, {}};
  // Looks up the struct's own term, because the parameter has already been moved from. The facts
  // come from the installed database, so the table's expectations depend on its entries.
  environment.terminfo = terminfo_for(environment.term);
  return environment;
}

TEST(Terminfo, ReadsTheEntriesTheDecisionsUse) {
  const TerminfoFacts xterm = terminfo_for("xterm");
  // Asserts rather than expects: without the database every later lookup would fail too and bury
  // the one message that explains it.
  ASSERT_TRUE(xterm.found) << "ncurses' terminfo database is missing (ncurses-base)";
  EXPECT_EQ(xterm.colours, 8);
  EXPECT_TRUE(xterm.repeat && xterm.erase_characters && xterm.background_colour_erase &&
              xterm.scroll_by_count && xterm.cursor_style);
  EXPECT_FALSE(xterm.direct_colour);
  EXPECT_EQ(terminfo_for("xterm-256color").colours, 256);
  EXPECT_TRUE(terminfo_for("xterm-direct").direct_colour);
  EXPECT_TRUE(terminfo_for("xterm-kitty").direct_colour) << "kitty's entry says Tc";
  const TerminfoFacts screen = terminfo_for("screen");
  // The three are joined with "or" inside EXPECT_FALSE, so a single one being set fails the line.
  // The screen rows of the decision table lean on the missing background colour erase.
  EXPECT_FALSE(screen.repeat || screen.background_colour_erase || screen.direct_colour);
  EXPECT_FALSE(terminfo_for("linux").scroll_by_count);
  EXPECT_FALSE(terminfo_for("no-such-terminal-at-all").found);
  // An empty name must come back as not found, like an unknown one; the "no TERM" row depends on
  // this to reach the defaults.
  EXPECT_FALSE(terminfo_for("").found);
}

// Rows come in near pairs that differ in one input, so a failure points at the rule. With
// TERM=tmux-256color and COLORTERM=truecolor, for instance, tmux's answers give truecolor, while
// silence leaves xterm256.
TEST(Capabilities, FromAnswersThenTerminfoThenTermThenInheritedVariables) {
  // Rows are filled by position, and six bools follow the mode, so a new field or a changed order
  // must be carried through every row.
  struct Case {
    std::string label;
    TerminalEnvironment environment;
    TerminalAnswers answers;
    ColourMode mode;
    // Needs both a full palette answer and the 16-colour mode: kitty answers the palette as well,
    // but its row expects false because it runs in truecolor.
    bool vga_palette;
    // Terminfo is not enough for this one: xterm's entry has repeat, yet the silent xterm row
    // expects false. In this table it is true just where the answers carry a version.
    bool repeat;
    bool erase_characters;
    bool scroll_by_count;
    // Answers can overrule the entry here: screen's entry lacks it, but TERM=screen with tmux
    // answering expects true.
    bool background_colour_erase;
    // The plain screen rows expect false; the row where the outer terminal answers through screen
    // expects true.
    bool pc_cursor;
  };
  const std::vector<Case> cases = {
      // Debian's xterm: 16 colours by TERM, but it answers the palette query.
      {"xterm", environment("xterm", "", false, true), xterm_answers(), ColourMode::ansi16, true,
       true, true, true, true, true},
      {"xterm silent", environment("xterm", "", false, true), {}, ColourMode::ansi16, false, false,
       true, true, true, true},
      // screen from an xterm: XTERM_VERSION is inherited and means nothing here.
      {"screen in xterm", environment("screen", "", false, true), screen_answers(),
       ColourMode::ansi16, false, false, true, true, false, false},
      {"screen in xterm, silent", environment("screen", "", false, true), {}, ColourMode::ansi16,
       false, false, true, true, false, false},
      // screen from a 24-bit terminal: COLORTERM is inherited too.
      {"screen in kitty", environment("screen", "truecolor"), screen_answers(), ColourMode::ansi16,
       false, false, true, true, false, false},
      {"screen-256color in kitty, silent", environment("screen-256color", "truecolor"), {},
       ColourMode::xterm256, false, false, true, true, false, false},
      {"screen, the terminal outside answering through it", environment("screen", ""),
       through_screen(full_palette(screen_answers())), ColourMode::ansi16, true, false, true, true,
       false, true},
      {"tmux", environment("tmux-256color", "", true), tmux_answers(), ColourMode::xterm256, false,
       true, true, true, true, true},
      {"tmux vouching for COLORTERM", environment("tmux-256color", "truecolor", true),
       tmux_answers(), ColourMode::truecolor, false, true, true, true, true, true},
      {"tmux with TERM=screen", environment("screen", "", true), tmux_answers(),
       ColourMode::xterm256, false, true, true, true, true, true},
      {"tmux-256color with COLORTERM, silent", environment("tmux-256color", "truecolor", true), {},
       ColourMode::xterm256, false, false, true, true, true, true},
      {"kitty", environment("xterm-kitty", "truecolor"), kitty_answers(), ColourMode::truecolor,
       false, true, true, true, true, true},
      {"kitty silent", environment("xterm-kitty", ""), {}, ColourMode::truecolor, false, false,
       true, true, true, false},
      {"urxvt", environment("rxvt-unicode-256color", "rxvt-xpm"), urxvt_answers(),
       ColourMode::xterm256, false, false, true, true, true, true},
      // VTE answers no XTVERSION; its secondary attributes name it.
      {"VTE", environment("xterm-256color", "truecolor"), vte_answers(), ColourMode::truecolor,
       false, false, true, true, true, true},
      {"xterm-256color with COLORTERM", environment("xterm-256color", "24bit"), {},
       ColourMode::truecolor, false, false, true, true, true, true},
      {"xterm-256color", environment("xterm-256color", ""), {}, ColourMode::xterm256, false, false,
       true, true, true, true},
      {"xterm-direct", environment("xterm-direct", ""), {}, ColourMode::truecolor, false, false,
       true, true, true, true},
      {"the Linux console", environment("linux", "truecolor"), {}, ColourMode::ansi16, false,
       false, true, false, true, false},
      // A real VT100 had no SU/SD, and its entry says so.
      {"vt100", environment("vt100", ""), {}, ColourMode::ansi16, false, false, false, false, true,
       false},
      {"no TERM", environment("", ""), {}, ColourMode::ansi16, false, false, false, true, true,
       false},
  };
  for (const Case& c : cases) {
    // The expectations below don't stop the loop, so the label is what tells which row a failure
    // belongs to.
    SCOPED_TRACE(c.label);
    const TerminalOptions options = terminal_options_for(c.environment, c.answers);
    EXPECT_EQ(options.render.colour_mode, c.mode);
    EXPECT_EQ(options.vga_palette, c.vga_palette);
    EXPECT_EQ(options.render.repeat_and_erase, c.repeat);
    EXPECT_EQ(options.render.erase_characters, c.erase_characters);
    EXPECT_EQ(options.render.scroll_by_count, c.scroll_by_count);
    EXPECT_EQ(options.render.background_colour_erase, c.background_colour_erase);
    EXPECT_EQ(options.pc_cursor, c.pc_cursor);
  }
}

// Covers both halves of the exchange: the probe request is chosen from the environment alone,
// before anything has answered, and the options afterwards from environment and answers together.
TEST(Capabilities, ThroughScreenOnlyWhereScreenIsNearestAndATerminalAnsweredThrough) {
  EXPECT_TRUE(terminal_options_for(environment("screen", ""), through_screen(screen_answers()))
                  .through_screen);
  EXPECT_FALSE(terminal_options_for(environment("screen", ""), screen_answers()).through_screen);
  EXPECT_FALSE(terminal_options_for(environment("xterm", ""), xterm_answers()).through_screen);
  EXPECT_TRUE(probe_request_for(environment("screen", "")).palette_through_screen);
  EXPECT_FALSE(probe_request_for(environment("screen", "", true)).palette_through_screen)
      << "tmux, which may call itself screen, would print screen's pass-through";
  EXPECT_FALSE(probe_request_for(environment("linux", "")).palette)
      << "the Linux console prints an OSC 4 query";
  EXPECT_FALSE(probe_request_for(environment("linux", "")).identity);
  EXPECT_TRUE(probe_request_for(environment("xterm", "")).identity);
}

TEST(Capabilities, TheCommandLinesColoursWin) {
  for (const ColourMode forced : {ColourMode::truecolor, ColourMode::xterm256, ColourMode::ansi16}) {
    // Unforced, this same input gives ansi16 with the VGA palette (the first row of the table
    // above), so forcing truecolor or xterm256 has to change both results.
    const TerminalOptions options =
        terminal_options_for(environment("xterm", "", false, true), xterm_answers(), forced);
    EXPECT_EQ(options.render.colour_mode, forced);
    EXPECT_EQ(options.vga_palette, forced == ColourMode::ansi16)
        << "the palette matters only for the 16 colours";
    EXPECT_EQ(options.forced_colours, forced);
  }
}

TEST(Capabilities, CharacterSetFromTheLocaleTheProbeGlyphAndTheCommandLine) {
  struct Case {
    std::string label;
    std::string codeset;
    // A column of 2 means the glyph took one cell, 3 means two. 4 means three cells, as when a
    // Latin-1 terminal draws each byte of a three-byte UTF-8 character separately.
    std::optional<int> glyph_column;  // where the cursor stood after the probe glyph
    std::optional<Charset> forced;
    Charset charset;
    // Expected where the program itself falls back to ascii, not where the command line asked for
    // it.
    bool notice;
    // The glyph is sent only while UTF-8 is still possible: a Latin-1 locale rules it out unless
    // utf-8 is forced, and forcing ascii or cp437 makes the answer pointless.
    bool probe_glyph;
  };
  const std::vector<Case> cases = {
      {"UTF-8", "UTF-8", 2, std::nullopt, Charset::utf8, false, true},
      {"UTF-8, silent", "UTF-8", std::nullopt, std::nullopt, Charset::utf8, false, true},
      {"UTF-8, block glyphs drawn wide", "UTF-8", 3, std::nullopt, Charset::ascii, true, true},
      {"Latin-1", "ISO-8859-1", std::nullopt, std::nullopt, Charset::ascii, true, false},
      {"Latin-1, cp437 chosen", "ISO-8859-1", std::nullopt, Charset::cp437, Charset::cp437, false, false},
      {"Latin-1, utf-8 chosen", "ISO-8859-1", 2, Charset::utf8, Charset::utf8, false, true},
      {"UTF-8, ascii chosen", "UTF-8", 2, Charset::ascii, Charset::ascii, false, false},
      // No locale at all says nothing of the terminal: its answer decides.
      {"no locale, a UTF-8 terminal", "ANSI_X3.4-1968", 2, std::nullopt, Charset::utf8, false, true},
      {"no locale, silent", "ANSI_X3.4-1968", std::nullopt, std::nullopt, Charset::utf8, false, true},
      {"no locale, a Latin-1 terminal", "ANSI_X3.4-1968", 4, std::nullopt, Charset::ascii, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalEnvironment env = environment("xterm-256color", "");
    env.codeset = c.codeset;
    TerminalAnswers answers;
    answers.glyph_column = c.glyph_column;
    // The empty third argument leaves the colours unforced, so only the character set is
    // overridden.
    const TerminalOptions options = terminal_options_for(env, answers, std::nullopt, c.forced);
    EXPECT_EQ(options.charset, c.charset);
    EXPECT_EQ(!options.charset_notice.empty(), c.notice) << options.charset_notice;
    // size() counts bytes, which equals columns as long as the notice is plain ASCII. Rows without
    // a notice pass trivially.
    EXPECT_LE(options.charset_notice.size(), 80u) << "one row: " << options.charset_notice;
    // Asked with the same environment and forced set but without the answers, so the row's
    // glyph_column plays no part here.
    EXPECT_EQ(probe_request_for(env, c.forced).glyph_width, c.probe_glyph);
  }
  // The name is accepted without its hyphen and in lower case, as well as in the "UTF-8" form the
  // rows use.
  EXPECT_TRUE(is_utf8_codeset("utf8"));
  EXPECT_FALSE(is_utf8_codeset("ISO-8859-15"));
}

}  // namespace
}  // namespace gq
