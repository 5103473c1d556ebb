// Every way out of the real program, on a pseudo-terminal that is its controlling terminal:
// the last screen stays, the cursor is shown, colours are the terminal's own, and the
// terminal's settings are exactly what they were.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "console/vt/terminal_settings.h"
#include "program_in_pty.h"

namespace gq {
namespace {

using namespace std::chrono_literals;
using test::ProgramInPty;
using test::ProgramSetup;

std::vector<PcKey> operator+(std::vector<PcKey> a, const std::vector<PcKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string status_text(int status) {
  if (status == -1) return "still running";
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string exit_code(int code) { return "exit " + std::to_string(code); }
std::string killed_by(int signal_number) { return std::string("killed by ") + strsignal(signal_number); }

void expect_screen(const ProgramInPty& program, const Frame& frame) {
  std::string report;
  for (const std::string& difference : program.differences(frame)) report += "\n  " + difference;
  EXPECT_TRUE(report.empty()) << "the last screen is not the console's:" << report;
}

// The break's "^C" and line end follow whatever the screen showed where the cursor stood.
void expect_break_line(const ProgramInPty& program) {
  const int row = program.screen().cursor().row;
  ASSERT_GT(row, 1);
  EXPECT_NE(program.screen().row_text(row - 1).find("^C"), std::string::npos);
}

const std::vector<PcKey> to_main_menu = {keys::space};
const std::vector<PcKey> to_credits = {keys::space, keys::up, keys::enter};
const std::vector<PcKey> into_an_article = {keys::space, keys::down, keys::enter, keys::down,
                                            keys::enter, keys::page_down, keys::down};

TEST(ProgramExit, EveryWayOutLeavesTheLastScreenAndRestoresTheTerminal) {
  struct Case {
    std::string name;
    std::vector<PcKey> keys;             // typed in step with the console's own run
    std::function<void(ProgramInPty&)> leave;
    std::vector<PcKey> console_leaves;   // what the console's run is given to end the same way
    std::string status;
    bool separate_input = false;
  };
  const auto signal = [](int signal_number) { return [=](ProgramInPty& p) { p.send(signal_number); }; };
  const auto typing = [](std::string bytes) { return [=](ProgramInPty& p) { p.type(bytes); }; };
  const std::vector<Case> cases = {
      {"Escape in the main menu", to_main_menu, typing("\033"), {keys::escape}, exit_code(0)},
      {"SIGINT", to_main_menu, signal(SIGINT), {}, exit_code(255)},
      {"SIGTERM", to_main_menu, signal(SIGTERM), {}, exit_code(255)},
      {"SIGHUP", to_main_menu, signal(SIGHUP), {}, exit_code(255)},
      {"SIGQUIT", to_main_menu, signal(SIGQUIT), {}, exit_code(255)},
      {"Ctrl+\\ typed", to_main_menu, typing("\x1c"), {}, exit_code(255)},
      // The keyboard protocol's forms: no tty signal for Ctrl+\, no gap for Escape.
      {"Ctrl+\\ as a key code", to_main_menu, typing("\033[92;5u"), {}, exit_code(255)},
      {"Escape as a key code", to_main_menu, typing("\033[27u"), {keys::escape}, exit_code(0)},
      {"SIGTERM in an article", into_an_article, signal(SIGTERM), {}, exit_code(255)},
      {"end of input", to_main_menu, [](ProgramInPty& p) { p.end_input(); }, {}, exit_code(255), true},
      {"SIGSEGV on the credits page", to_credits, signal(SIGSEGV), {}, killed_by(SIGSEGV)},
      {"SIGABRT in the main menu", to_main_menu, signal(SIGABRT), {}, killed_by(SIGABRT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSetup setup;
    setup.separate_input = c.separate_input;
    ProgramInPty program(setup);
    const ScriptDevice before = test::console_run(c.keys);
    test::drive(program, c.keys, before);
    c.leave(program);
    const int status = program.wait_exit();
    ASSERT_EQ(status_text(status), c.status);
    // A crash leaves the screen it interrupted; any other way out, the console's last one.
    const bool crashed = WIFSIGNALED(status);
    const ScriptDevice after = test::console_run(c.keys + c.console_leaves);
    ASSERT_TRUE(after.final_frame().has_value());
    expect_screen(program, crashed ? before.waits().back().frame : *after.final_frame());
    if (!crashed && WEXITSTATUS(status) == 255) expect_break_line(program);
    test::expect_given_back(program);
  }
}

// xterm's answers to the start-up queries: its palette (each colour a value of its own, so
// that each must come back to its own number), cursor style 2, and the fence.
std::string xterm_answers() {
  std::string bytes = "\033[1;2R\033P>|XTerm(379)\033\\\033P1$r2 q\033\\";
  for (int colour = 0; colour < 16; ++colour) {
    const std::string hex = colour < 10 ? "0" + std::to_string(colour) : std::to_string(colour);
    bytes += "\033]4;" + std::to_string(colour) + ";rgb:" + hex + hex + "/0000/0000\a";
  }
  return bytes + "\033[>41;379;0c\033[?64;1;2;6;9;15;16;17;18;21;22;28c";
}

// The palette set back colour by colour as xterm reported it, and its cursor style.
std::string xterm_restore() {
  std::string bytes = "\033]4";
  for (int colour = 0; colour < 16; ++colour) {
    const std::string hex = colour < 10 ? "0" + std::to_string(colour) : std::to_string(colour);
    bytes += ";" + std::to_string(colour) + ";rgb:" + hex + hex + "/0000/0000";
  }
  return bytes + "\033\\\033[2 q";
}

// The ways out that must each give the terminal back what the program changed, for a
// terminal that sends Escape and Ctrl+\ as given; `given_back` tells when the stop handler
// has done so, `taken_again` (if any) when the program has set its own again after SIGCONT.
// The process's state in /proc is 'T': stopped.
bool is_stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && text.substr(name_end + 2, 1) == "T";
}

struct WayOut {
  std::string name;
  std::function<void(ProgramInPty&)> leave;
  bool separate_input = false;
};

std::vector<WayOut> ways_out(const std::string& escape, const std::string& ctrl_backslash,
                             const std::function<bool(const ProgramInPty&)>& given_back,
                             const std::function<bool(const ProgramInPty&)>& taken_again = {}) {
  const auto signal = [](int signal_number) { return [=](ProgramInPty& p) { p.send(signal_number); }; };
  const auto typing = [](std::string bytes) { return [=](ProgramInPty& p) { p.type(bytes); }; };
  return {
      {"Escape in the main menu", typing(escape)},
      {"Ctrl+\\ typed", typing(ctrl_backslash)},
      {"SIGINT", signal(SIGINT)},
      {"SIGTERM", signal(SIGTERM)},
      {"SIGHUP", signal(SIGHUP)},
      {"end of input", [](ProgramInPty& p) { p.end_input(); }, true},
      {"SIGSEGV", signal(SIGSEGV)},
      {"SIGABRT", signal(SIGABRT)},
      // Stopped from outside: the shell gets the terminal's own back meanwhile.
      {"SIGTSTP, SIGCONT, then Escape",
       [=](ProgramInPty& p) {
         p.send(SIGTSTP);
         EXPECT_TRUE(p.pump_until([&] { return given_back(p); })) << "not given back while stopped";
         // A SIGCONT before the stop itself would be lost, and the program would stay stopped.
         EXPECT_TRUE(p.pump_until([&] { return is_stopped(p.pid()); })) << "never stopped";
         p.send(SIGCONT);
         if (taken_again) {
           EXPECT_TRUE(p.pump_until([&] { return taken_again(p); })) << "not set again after the stop";
         }
         p.pump_until_idle();
         p.type(escape);
       }},
  };
}

TEST(ProgramExit, EveryWayOutGivesBackTheCursorShapeAndThePalette) {
  const std::vector<WayOut> cases = ways_out("\033", "\x1c", [](const ProgramInPty& p) {
    return p.output().ends_with("\033[?2004l");
  });
  const std::string palette = vga_palette_set(false);
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSetup setup;
    setup.term = "xterm";  // 16 colours by its description: the palette is what makes them VGA's
    setup.separate_input = c.separate_input;
    ProgramInPty program(setup);
    ASSERT_TRUE(program.pump_until([&] { return program.output().find("\033[c") != std::string::npos; }));
    program.type(xterm_answers());
    program.type(keys::space);  // to the main menu
    ASSERT_TRUE(program.pump_until([&] { return program.output().find(palette) != std::string::npos; }))
        << "the VGA palette was never set";
    ASSERT_TRUE(program.pump_until_idle());
    c.leave(program);
    program.wait_exit();
    const std::string& out = program.output();
    const std::size_t set = out.rfind(palette);
    const std::size_t shape = out.rfind(pc_cursor_shape);
    ASSERT_NE(shape, std::string::npos) << "the PC's cursor shape was never asked for";
    const std::size_t restored = out.rfind(xterm_restore());
    ASSERT_NE(restored, std::string::npos) << "palette and cursor shape not given back";
    EXPECT_GT(restored, set);
    EXPECT_GT(restored, shape);
  }
}

// kitty 0.26's answers (recorded): its cursor report, version, keyboard flags 0 (it has the
// protocol), synchronized output, cursor style and the fence.
std::string kitty_answers() {
  return "\033[1;2R\033P>|kitty(0.26.5)\033\\\033[?0u\033[?2026;2$y\033P1$r1 q\033\\"
         "\033[>1;4000;26c\033[?62;c";
}

// How deep the program left the terminal's stack of keyboard flags, reading its output as
// the terminal does; -1 if it ever popped more than it pushed.
int keyboard_flags_depth(std::string_view out) {
  int depth = 0;
  for (std::size_t at = 0; at < out.size(); ++at) {
    if (out.substr(at).starts_with(keyboard_flags_push)) ++depth;
    if (out.substr(at).starts_with(keyboard_flags_pop) && --depth < 0) return -1;
  }
  return depth;
}

// As the protocol sends them, Escape is CSI 27 u and Ctrl+\\ CSI 92 ; 5 u.
TEST(ProgramExit, EveryWayOutPopsTheKeyboardFlagsItPushed) {
  const std::vector<WayOut> cases = ways_out(
      "\033[27u", "\033[92;5u",
      [](const ProgramInPty& p) { return keyboard_flags_depth(p.output()) == 0; },
      [](const ProgramInPty& p) { return keyboard_flags_depth(p.output()) == 1; });
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSetup setup;
    setup.term = "xterm-kitty";
    setup.colorterm = "truecolor";
    setup.separate_input = c.separate_input;
    ProgramInPty program(setup);
    ASSERT_TRUE(program.pump_until([&] { return program.output().find("\033[?u") != std::string::npos; }))
        << "the flags were never asked for";
    program.type(kitty_answers());
    program.type(keys::space);  // to the main menu
    ASSERT_TRUE(program.pump_until([&] { return keyboard_flags_depth(program.output()) == 1; }))
        << "the flags were never pushed";
    ASSERT_TRUE(program.pump_until_idle());
    c.leave(program);
    program.wait_exit();
    EXPECT_EQ(keyboard_flags_depth(program.output()), 0) << "the flags were left pushed";
  }
}

// Where the terminal does not answer the flags query (tmux 3.3a, xterm, a silent terminal)
// nothing is pushed, so nothing of anyone else's is popped either.
TEST(ProgramExit, NoKeyboardFlagsPushedWhereTheTerminalDoesNotAnswerTheQuery) {
  for (const auto& [name, answers] : std::vector<std::pair<std::string, std::string>>{
           {"xterm", xterm_answers()},
           {"tmux", "\033[1;2R\033P>|tmux 3.3a\033\\\033[>84;0;0c\033[?1;2c"},
           {"silent", ""}}) {
    SCOPED_TRACE(name);
    ProgramInPty program;
    ASSERT_TRUE(program.pump_until([&] { return program.output().find("\033[c") != std::string::npos; }));
    program.type(answers);
    const ScriptDevice before = test::console_run({keys::space});
    test::drive(program, {keys::space}, before);
    program.type("\033");
    ASSERT_EQ(program.wait_exit(), 0);
    EXPECT_EQ(program.output().find(keyboard_flags_push), std::string::npos);
    EXPECT_EQ(program.output().find(keyboard_flags_pop), std::string::npos);
  }
}

// A terminal that has stopped reading, with a frame half-written to it, must not hold the
// program: a hang-up ends it, and so does a terminating signal, at once and without the
// terminal reading a byte. Settings come back at once; the restore reaches the terminal once it
// reads again, after whatever part of the frame it had taken.
TEST(ProgramExit, AStalledTerminalNeverHoldsTheProgramBack) {
  struct Case {
    std::string name;
    std::function<void(ProgramInPty&)> then;
    bool terminal_stays;
    std::string status = exit_code(255);
  };
  const auto signal = [](int signal_number) { return [=](ProgramInPty& p) { p.send(signal_number); }; };
  const std::vector<Case> cases = {
      {"the terminal hangs up", [](ProgramInPty& p) { p.hang_up(); }, false},
      {"SIGTERM", signal(SIGTERM), true},
      {"SIGINT", signal(SIGINT), true},
      {"SIGHUP", signal(SIGHUP), true},
      // Restored by its handler, which must not wait either.
      {"SIGUSR1", signal(SIGUSR1), true, killed_by(SIGUSR1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramInPty program;
    test::drive(program, to_main_menu, test::console_run(to_main_menu));
    ASSERT_TRUE(program.pump_until_idle());
    test::stall_output(program);
    // Waiting for the terminal costs nothing: a program that spun on it would burn the whole
    // half second.
    const long cpu_before_ms = program.cpu_time_ms();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(program.cpu_time_ms() - cpu_before_ms, 100) << "busy while the terminal stalls";
    c.then(program);
    // A generous bound for a loaded machine: the program leaves in a few milliseconds; one
    // that waited for the terminal would never leave.
    const int status = program.wait_exit_unread(1s);
    ASSERT_EQ(status_text(status), c.status);
    if (!c.terminal_stays) continue;
    EXPECT_EQ(test::stty_g(program.settings_now()), test::stty_g(program.initial_settings()));
    while (program.pump(50)) {
    }
    test::expect_given_back(program);
  }
}

}  // namespace
}  // namespace gq
