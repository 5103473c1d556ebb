// Signals from outside on the real program, on a pseudo-terminal that is its controlling
// terminal: every signal that would end it gives the terminal back first, and a stop gives it
// back for as long as the program is stopped.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "console/vt/key_decoder.h"
#include "program_in_pty.h"

namespace gq {
namespace {

using namespace std::chrono_literals;
using test::ProgramInPty;

const std::vector<PcKey> to_credits = {keys::space, keys::up, keys::enter};

// Every signal whose default action ends the process. The credits page has colours on every
// cell, so colours left set would show.
TEST(ProgramSignals, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
  const std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,   SIGXFSZ, SIGVTALRM,
                                    SIGPROF, SIGTRAP, SIGSYS,  SIGSTKFLT, SIGPWR,  SIGIO,
                                    SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  const ScriptDevice console = test::console_run(to_credits);
  for (const int signal_number : signals) {
    SCOPED_TRACE(std::string(strsignal(signal_number)));
    ProgramInPty program;
    test::drive(program, to_credits, console);
    ASSERT_TRUE(program.pump_until_idle());
    program.send(signal_number);
    const int status = program.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(program.shows(console.waits().back().frame)) << "the screen it was showing stays";
    test::expect_given_back(program);
  }
}

// A write to a terminal that is gone fails; SIGPIPE itself ends nothing.
TEST(ProgramSignals, SigpipeIsIgnored) {
  const std::vector<PcKey> to_main_menu = {keys::space};
  ProgramInPty program;
  test::drive(program, to_main_menu, test::console_run(to_main_menu));
  ASSERT_TRUE(program.pump_until_idle());
  program.send(SIGPIPE);
  program.type(keys::escape);
  const int status = program.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  test::expect_given_back(program);
}

// SIGTSTP from outside, while the terminal reads and while it has stopped reading with a frame
// half-written: the shell gets its terminal back (colours, cursor, settings, the frame's
// synchronized update closed), and SIGCONT brings raw mode and the whole screen back, even
// where the shell drew over it meanwhile.
TEST(ProgramSignals, AStopGivesTheTerminalBackAndTheReturnRepaintsIt) {
  const std::vector<PcKey> to_main_menu = {keys::space};
  for (const bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "with a frame half-written" : "while idle");
    ProgramInPty program;
    test::drive(program, to_main_menu, test::console_run(to_main_menu));
    ASSERT_TRUE(program.pump_until_idle());
    std::vector<PcKey> keys = to_main_menu;
    if (stalled) {
      const std::vector<PcKey> typed = test::stall_output(program);
      keys.insert(keys.end(), typed.begin(), typed.end());
    }
    program.send(SIGTSTP);
    // It stops without waiting for the terminal to read.
    ASSERT_TRUE(program.wait_stopped(test::patience, false));
    while (program.pump(50)) {
    }
    test::expect_given_back(program);

    program.screen().feed("\033[0m\033[H\033[2J$ fg\r\n");
    program.send(SIGCONT);
    const ScriptDevice console = test::console_run(keys);
    ASSERT_FALSE(console.waits().empty());
    const Frame& showing = console.waits().back().frame;
    EXPECT_TRUE(program.pump_until([&] { return program.shows(showing); })) << "not repainted";
    EXPECT_NE(test::stty_g(program.settings_now()), test::stty_g(program.initial_settings()))
        << "not raw again";
    // Out of the Introduction page first, where the keys left it there.
    if (keys.back() == keys::enter) {
      program.type(keys::escape);
      ASSERT_TRUE(program.wait_input_read());
      std::this_thread::sleep_for(3 * std::chrono::milliseconds(KeyDecoder::escape_gap_ms) / 2);
    }
    program.type(keys::escape);
    const int status = program.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace gq
