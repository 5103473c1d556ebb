#pragma once
// The real program on a pseudo-terminal that is its controlling terminal, read back through
// libvterm. The test plays the terminal: it types, resizes, signals and hangs up, and it reads
// the program's output only when it pumps, so a test that stops pumping is a terminal that
// stalls.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/pc_key.h"
#include "console/script_device.h"
#include "console/vt/renderer.h"
#include "vterm_screen.h"

namespace gq::test {

using namespace std::chrono_literals;

// Waiting for what should happen at once; only a broken program reaches this.
inline constexpr std::chrono::milliseconds patience = 10s;

struct ProgramSetup {
  int columns = 80;
  int rows = 25;
  std::string term = "xterm-256color";  // no COLORTERM: the xterm-256 colours
  std::string colorterm;
  // $XTERM_VERSION as a shell started from xterm passes it on; empty: not set.
  std::string xterm_version;
  // Standard input on a pseudo-terminal of its own, so its input can end while the
  // controlling terminal stays.
  bool separate_input = false;
  // Run in front of the program (valgrind and its options); empty: the program alone.
  std::vector<std::string> wrapper;
  // The program's command line after its name.
  std::vector<std::string> arguments;
  // Run in place of the built program and its arguments (after `wrapper`): a client that
  // reaches the program elsewhere.
  std::vector<std::string> command;
};

ColourMode colour_mode_of(const ProgramSetup& setup);

class ProgramInPty {
 public:
  explicit ProgramInPty(const ProgramSetup& setup = {});
  ~ProgramInPty();  // kills the program if it still runs
  ProgramInPty(const ProgramInPty&) = delete;
  ProgramInPty& operator=(const ProgramInPty&) = delete;

  pid_t pid() const { return pid_; }
  // The terminal's side, for a caller that polls many programs at once; -1 after hang_up.
  int terminal_fd() const { return master_; }
  ColourMode colour_mode() const { return mode_; }

  void type(std::string_view bytes) const;
  void type(PcKey key) const;
  void resize(int columns, int rows);
  void send(int signal_number) const;
  // The terminal goes away: its master side closes, which hangs the program's side up.
  void hang_up();
  // Only the separate input terminal goes away.
  void end_input();

  // One read of at most `max_bytes` into the emulator, waiting up to `timeout_ms` for it.
  // False when nothing came.
  bool pump(int timeout_ms, std::size_t max_bytes = 1 << 16);
  // Pumps until `done` holds; false after `limit`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = patience);
  // Pumps until the program sits in ppoll with all it wrote read; false after `limit`.
  bool pump_until_idle(std::chrono::milliseconds limit = patience);
  // True while the program is blocked in this system call (SYS_write, SYS_ppoll).
  bool in_syscall(long number) const;
  // Until the program has read everything typed; false after `limit`.
  bool wait_input_read(std::chrono::milliseconds limit = patience) const;
  // Pumps until the program ends and all it wrote is read; its wait status, -1 after `limit`.
  int wait_exit(std::chrono::milliseconds limit = patience);
  // The same without reading a byte: a terminal that has stopped reading.
  int wait_exit_unread(std::chrono::milliseconds limit = patience);
  // Until the program is stopped (by a signal); false after `limit`. Reads meanwhile unless
  // told not to.
  bool wait_stopped(std::chrono::milliseconds limit = patience, bool reading = true);
  // The program's peak resident memory so far (VmHWM), in KiB; -1 if it cannot be read.
  long peak_memory_kib() const;
  // The processor time the program has used so far (user and system), in ms.
  long cpu_time_ms() const;
  // Bytes typed that the program has not read yet.
  int unread_input() const;

  const VtermScreen& screen() const { return vt_; }
  VtermScreen& screen() { return vt_; }
  const std::string& output() const { return output_; }
  // Differences between the emulator's screen and a frame: glyphs, colours, blink, cursor.
  std::vector<std::string> differences(const Frame& frame) const;
  bool shows(const Frame& frame) const { return differences(frame).empty(); }

  // The controlling terminal's settings as the program found them, and now.
  const termios& initial_settings() const { return initial_; }
  termios settings_now() const;

 private:
  VtermScreen vt_;
  ColourMode mode_ = ColourMode::xterm256;
  termios initial_{};
  pid_t pid_ = -1;
  int master_ = -1;
  int input_master_ = -1;  // the separate input terminal, when there is one
  bool exited_ = false;
  std::string output_;
  std::string unfed_;  // read but not yet given to the emulator
};

// The bytes a terminal sends for a key, from the key decoder's own table.
std::string typed_bytes(PcKey key);

// termios the way `stty -g` prints it, for comparing settings before and after.
std::string stty_g(const termios& settings);

// Settings of a freshly opened pseudo-terminal: a cooked terminal as a shell leaves it.
termios cooked_settings();

// The console's own run of the same keys on a ScriptDevice: the screens it waited on and the
// one it ended with. Keys that run out end it as Ctrl-Break or the end of input would.
ScriptDevice console_run(const std::vector<PcKey>& keys);

// Types `keys` into the program in step with `expected` (the console's run of the same
// keys): before each batch of keys the emulator must show the screen the console waited on
// there. A batch ends after an Escape, which must arrive alone to be Escape, or after
// `batch` keys. The first key ends the intro. Returns the screens compared; fails the test
// on a mismatch.
int drive(ProgramInPty& program, const std::vector<PcKey>& keys, const ScriptDevice& expected,
          std::chrono::milliseconds limit = patience, std::size_t batch = SIZE_MAX);

// Settings as they were, the cursor shown, whatever the shell writes next in the terminal's
// own colours, pastes no longer bracketed and no synchronized update left open.
void expect_given_back(ProgramInPty& program);

// Stops reading the terminal and has the program draw whole screens (the Introduction page
// and the main menu in turn, from the main menu) one key at a time, until its output has
// filled the terminal's buffer: it then stops reading its keyboard too. Returns the keys
// typed; fails the test if the output never filled.
std::vector<PcKey> stall_output(ProgramInPty& program);

// Every section, every article paged to its end, every advertisement, and Escape out of the
// main menu. The first key ends the intro.
std::vector<PcKey> full_tour();

}  // namespace gq::test
