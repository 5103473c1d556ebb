#pragma once
// The real glimmerquarter binary in a headless xterm.js behind a pseudo-terminal
// (tests/emulators/xterm/driver.js), driven from a test: key bytes in, screens out.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "console_comparison.h"
#include "emulator_screen.h"

namespace gq::test {

struct XtermSetup {
  int columns = 80;
  int rows = 25;
  // The terminal's environment for the program; variables that say what the terminal can
  // do and are not named here are left out.
  std::map<std::string, std::string> environment;
};

class XtermSession final : public TerminalUnderTest {
 public:
  static constexpr int default_limit_ms = 20'000;

  explicit XtermSession(const XtermSetup& setup);  // throws std::runtime_error
  ~XtermSession() override;
  XtermSession(const XtermSession&) = delete;
  XtermSession& operator=(const XtermSession&) = delete;

  // Bytes as the terminal's keyboard would send them, in one write.
  void send(std::string_view bytes) override;
  // Text pasted the way xterm.js pastes it: bracketed while the program asks for that.
  void paste(std::string_view utf8_text);
  // The screen once the program is idle, or after `limit_ms` with `idle` false.
  EmulatorScreen wait_idle(int limit_ms);
  EmulatorScreen wait_idle() override { return wait_idle(default_limit_ms); }
  // True once the program is blocked holding part of a key sequence: it has read what was
  // sent so far and waits for the rest (or the quiet gap).
  bool wait_pending(int limit_ms);
  bool wait_pending() override { return wait_pending(default_limit_ms); }
  // True once the program has written anything at all.
  bool wait_output(int limit_ms);
  bool wait_output() override { return wait_output(default_limit_ms); }
  // The screen as it stands, idle or not.
  EmulatorScreen screen();
  void signal(std::string_view name);
  // Waits for the program to end.
  ProgramEnd wait_exit(int limit_ms);
  ProgramEnd wait_exit() override { return wait_exit(default_limit_ms); }

 private:
  void command(const std::string& line);
  std::string reply_line();
  EmulatorScreen reply_screen();

  pid_t pid_ = -1;
  int to_driver_ = -1;
  int from_driver_ = -1;
  std::string pending_;  // read from the driver, not yet taken as a line
};

// The glimmerquarter binary this build made.
std::string program_path();

}  // namespace gq::test
