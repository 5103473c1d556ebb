// Keys as terminals send them, through the real binary in xterm.js: every screen after them
// must be the console's screen after the PC keys they stand for (none for what must be
// swallowed). Most of it happens inside an article, where every scroll key and a stray
// Escape show at once.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "support/program_run.h"
#include "terminal/reference_tables.h"
#include "tour.h"
#include "xterm_session.h"

namespace gq::test {
namespace {

constexpr std::string_view escape = "\033";
constexpr std::string_view down = "\033[B";

XtermSetup xterm_setup() {
  return {80, 25, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}};
}

// Intro, review list, the first review, a page down: every scroll key now shows.
std::vector<KeyStep> into_an_article() {
  return typed_steps({keys::space, keys::down, keys::enter, keys::enter, keys::page_down}, "xterm");
}

KeyStep step(std::string bytes, std::vector<PcKey> keys, std::string label) {
  return KeyStep{{std::move(bytes)}, std::move(keys), std::move(label)};
}

void run_and_compare(const std::string& name, std::vector<KeyStep> steps) {
  std::vector<KeyStep> all = into_an_article();
  all.insert(all.end(), steps.begin(), steps.end());
  XtermSession session(xterm_setup());
  const Comparison result = compare_with_console(session, all, ColourMode::truecolor);
  std::cout << "[ xterm.js ] " << name << ": " << result.frames << " frames compared, "
            << result.mismatches << " mismatches" << std::endl;
  EXPECT_EQ(result.frames, all.size() - 1);
  EXPECT_EQ(result.mismatches, 0u) << result.report;
}

TEST(XtermKeys, EveryFormATerminalSendsActsAsItsPcKey) {
  const std::map<std::string, PcKey> pc = pc_keys();
  std::vector<KeyStep> steps;
  for (const TermKey& form : term_keys()) {
    // A lone ESC has its own test; Ctrl+\ is the break key, which the tty turns into SIGQUIT.
    if (form.sequence == escape || form.sequence == "\x1c") continue;
    const auto key = pc.find(form.key);
    ASSERT_NE(key, pc.end()) << form.key;
    // ESC ESC is Escape pressed twice quickly (or held), not the table's Alt+Escape.
    const std::vector<PcKey> keys_sent = form.sequence == "\033\033"
                                             ? std::vector<PcKey>{keys::escape, keys::escape}
                                             : std::vector<PcKey>{key->second};
    steps.push_back(step(form.sequence, keys_sent, form.written + " " + form.key));
  }
  ASSERT_GT(steps.size(), 250u);
  run_and_compare("every term-keys.tsv form", steps);
}

TEST(XtermKeys, ASequenceSplitAcrossReadsIsOneKey) {
  // Each later part goes out once the program has read the one before and waits for more.
  const std::vector<KeyStep> splits = {
      {{"\033", "[B"}, {keys::down}, "ESC | [B"},
      {{"\033[", "6~"}, {keys::page_down}, "ESC [ | 6~"},
      {{"\033[1;2", "A"}, {keys::up}, "Shift+Up, ESC [ 1 ; 2 | A"},
      {{"\033O", "B"}, {keys::down}, "ESC O | B"},
      {{"\033", "[", "5", "~"}, {keys::page_up}, "ESC | [ | 5 | ~"},
      {{"\xE2\x96", "\x88"}, {plain_key(219)}, "a UTF-8 character in two reads"},
      {{"\033[1", "~"}, {keys::home}, "ESC [ 1 | ~"},
  };
  run_and_compare("split sequences", splits);
}

TEST(XtermKeys, EscapeAloneAfterTheGapAndAltKeysWithin) {
  run_and_compare("Escape and Alt",
                  {
                      step("\033j", {extended_key(36)}, "Alt+J: stays in the article"),
                      step("\033\033[B", {keys::escape, keys::down},
                           "ESC ESC [B: Escape to the list, then Down"),
                      step("\r", {keys::enter}, "Enter opens the review under the bar"),
                      step("\033[", {extended_key(26)}, "Alt+[ once the gap passed"),
                      step("\033", {keys::escape}, "Escape: back to the list"),
                      step("j", {plain_key('j')}, "a j after the gap is a j"),
                      step("\033\r", {extended_key(28)}, "Alt+Enter: no article opens"),
                      step("\r", {keys::enter}, "Enter opens the article again"),
                      step("\033\033", {keys::escape, keys::escape},
                           "two Escapes in one read: the list, then the main menu"),
                      step("\033", {keys::escape}, "Escape: the end, exit code 0"),
                  });
}

TEST(XtermKeys, MouseReportsAndPastesAreSwallowedWhole) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"\033[M !!", "X10 mouse press"},
      {"\033[M`--", "X10 wheel up"},
      {"\033[M#\xFF\xFE", "X10 mouse, far right"},
      {"\033[<0;12;5M", "SGR mouse press"},
      {"\033[<0;12;5m", "SGR mouse release"},
      {"\033[<64;12;5M", "SGR wheel up"},
      {"\033[<65;12;5M", "SGR wheel down"},
      {"\033[32;12;5M", "urxvt mouse"},
      {"\033[I", "focus in"},
      {"\033[O", "focus out"},
      {"\033[200~Escape, Enter and Down: \033\r\033[B\033[6~ all pasted\033[201~", "a paste"},
      {"\033[200~\033[200~nested\033[201~", "a paste that opens twice"},
  };
  std::vector<KeyStep> steps;
  for (const auto& [bytes, label] : inputs) {
    steps.push_back(step(bytes, {}, label));
    // With a key right behind it in the same read: the report ends where it should.
    steps.push_back(step(bytes + std::string(down), {keys::down}, label + ", then Down"));
  }
  run_and_compare("mouse reports and pastes", steps);
}

TEST(XtermKeys, InvalidUtf8IsDroppedAndTheNextKeyStillCounts) {
  const std::vector<std::pair<std::string, std::string>> invalid = {
      {"\x80", "a stray continuation byte"},
      {"\xFF\xFE", "bytes UTF-8 never uses"},
      {"\xC0\xAF", "an overlong slash"},
      {"\xE0\x80\xAF", "an overlong slash in three bytes"},
      {"\xED\xA0\x80", "a surrogate"},
      {"\xF4\x90\x80\x80", "past U+10FFFF"},
      {"\xE2\x96", "a character cut short"},
      {"\xF0\x9F", "an emoji cut short"},
      {"\xE2\x82\xAC", "the euro sign, which code page 437 lacks"},
  };
  std::vector<KeyStep> steps;
  for (const auto& [bytes, label] : invalid) {
    steps.push_back(step(bytes + std::string(down), {keys::down}, label + ", then Down"));
  }
  steps.push_back(step("\xC3\xA9", {plain_key(130)}, "a valid e acute"));
  steps.push_back(step("\033[A", {keys::up}, "Up"));
  run_and_compare("invalid UTF-8", steps);
}

TEST(XtermKeys, TheTerminalBracketsPastesWhileTheProgramRuns) {
  XtermSession session(xterm_setup());
  ASSERT_TRUE(session.wait_output());
  session.send(" ");
  const Frame menu = run_program({keys::space}).last_wait();
  const EmulatorScreen before = session.wait_idle();
  EXPECT_TRUE(before.pastes_bracketed);
  EXPECT_EQ(describe(differences(before, menu, ColourMode::truecolor)), "");
  // Pasted Enter, Down and Escape, as a browser's xterm.js pastes them: nothing happens.
  session.paste("Enter, Down, Escape:\n\x1b[B\x1b");
  EXPECT_EQ(describe(differences(session.wait_idle(), menu, ColourMode::truecolor)), "");
  session.send(std::string(escape));
  const ProgramEnd end = session.wait_exit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_FALSE(end.screen.pastes_bracketed) << "the shell would get bracketed pastes";
}

TEST(XtermKeys, PastesGoToTheShellUnbracketedWhileTheProgramIsStopped) {
  XtermSession session(xterm_setup());
  ASSERT_TRUE(session.wait_output());
  session.send(" ");
  const Frame menu = run_program({keys::space}).last_wait();
  ASSERT_TRUE(session.wait_idle().pastes_bracketed);
  session.signal("SIGTSTP");
  bool unbracketed = false;
  for (int i = 0; i < 1000 && !unbracketed; ++i) {
    unbracketed = !session.screen().pastes_bracketed;
    if (!unbracketed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(unbracketed) << "still bracketed while stopped";
  session.signal("SIGCONT");
  const EmulatorScreen back = session.wait_idle();
  EXPECT_TRUE(back.pastes_bracketed) << "not asked for again after the stop";
  EXPECT_EQ(describe(differences(back, menu, ColourMode::truecolor)), "");
}

TEST(XtermKeys, PastesAreUnbracketedAfterABreakOrACrash) {
  struct Case {
    const char* signal;
    int exit_code;      // -1 where the program dies of the signal
    int signal_number;  // as node-pty reports it
  };
  for (const Case& c : {Case{"SIGTERM", 255, 0}, Case{"SIGSEGV", -1, 11}}) {
    SCOPED_TRACE(c.signal);
    XtermSession session(xterm_setup());
    ASSERT_TRUE(session.wait_output());
    session.send(" ");
    ASSERT_TRUE(session.wait_idle().pastes_bracketed);
    session.signal(c.signal);
    const ProgramEnd end = session.wait_exit();
    ASSERT_TRUE(end.exited);
    if (c.exit_code >= 0) {
      EXPECT_EQ(end.exit_code, c.exit_code);
    }
    EXPECT_EQ(end.signal_number, c.signal_number);
    EXPECT_FALSE(end.screen.pastes_bracketed);
  }
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Only ESC (which starts every key sequence) and a typed left arrow glyph (the PC's byte 27,
// Escape) could act inside an article; 0x1C is the break key for the tty itself.
std::string inert_in_an_article(std::string bytes) {
  for (std::size_t at = bytes.find("\xE2\x86\x90"); at != std::string::npos;
       at = bytes.find("\xE2\x86\x90")) {
    bytes[at] = 'x';
  }
  for (char& b : bytes) {
    if (b == '\x1b' || b == '\x1c') b = 'x';
  }
  return bytes;
}

TEST(XtermKeys, AMegabyteOfRandomBytesLeavesTheProgramAnswering) {
  constexpr std::size_t megabyte = 1 << 20;
  const std::string typed = inert_in_an_article(random_bytes(megabyte, 1));
  std::string pasted = random_bytes(megabyte, 2);
  for (char& b : pasted) {
    if (b == '\x1c') b = 'x';
  }
  ASSERT_EQ(pasted.find("\033[201~"), std::string::npos) << "the paste would end early";
  run_and_compare("a megabyte of random bytes",
                  {
                      step(typed, {}, "1 MB of random bytes, typed"),
                      step(std::string(down), {keys::down}, "Down"),
                      step("\033[200~" + pasted + "\033[201~", {}, "1 MB of random bytes, pasted"),
                      step(std::string(down), {keys::down}, "Down"),
                      step(std::string(escape), {keys::escape}, "Escape"),
                  });
}

}  // namespace
}  // namespace gq::test
