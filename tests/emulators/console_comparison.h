#pragma once
// The real binary in a terminal emulator against the console's own buffer: the same keys go
// to the program in the emulator (as bytes a terminal sends) and to run_magazine on a
// ScriptDevice, and at every wait the emulator's screen must show the console's frame.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/pc_key.h"
#include "console/vt/renderer.h"
#include "emulator_screen.h"

namespace gq::test {

struct ProgramEnd {
  bool exited = false;  // false: still running when the wait ran out
  int exit_code = -1;
  int signal_number = 0;
  EmulatorScreen screen;
};

// A terminal emulator with the real program in it.
class TerminalUnderTest {
 public:
  virtual ~TerminalUnderTest() = default;
  // Until the program has written something: it is up and its keyboard in raw mode.
  virtual bool wait_output() = 0;
  virtual void send(std::string_view bytes) = 0;
  // Until the program holds part of a key sequence and waits for the rest.
  virtual bool wait_pending() = 0;
  // The screen once the program is idle (`idle` false if it never became so).
  virtual EmulatorScreen wait_idle() = 0;
  virtual ProgramEnd wait_exit() = 0;
};

// Bytes sent in one write (or in parts, each read by the program before the next is sent),
// and the PC keys they stand for: none for input that must be swallowed.
struct KeyStep {
  std::vector<std::string> parts;
  std::vector<PcKey> keys;
  std::string label;
};

// Each key of the list as its own step, typed as this terminal types it.
std::vector<KeyStep> typed_steps(const std::vector<PcKey>& keys, std::string_view terminal);

struct Comparison {
  std::size_t frames = 0;      // screens compared
  std::size_t mismatches = 0;  // screens that differed
  std::string report;          // the first few mismatching screens
};

// Runs the steps (the first one ends the intro, whose dance is random) and compares every
// screen after it. A program that the last key ends must end with exit code 0 on the
// console's last frame.
Comparison compare_with_console(TerminalUnderTest& terminal, const std::vector<KeyStep>& steps,
                                ColourMode mode);

}  // namespace gq::test
