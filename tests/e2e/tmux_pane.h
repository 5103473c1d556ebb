#pragma once
// The real binary in a pane of a private tmux server: its own socket, one detached 80x25
// session without a status line, the terminal type and colour claim a test asks for. The pane
// records the terminal settings before and after the run and the exit code, then stays open
// so the last screen can still be read.

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane_screen.h"

namespace gq::e2e {

struct PaneSetup {
  std::string term = "tmux-256color";
  std::string colorterm;  // empty: not set at all
  // tmux sets $TMUX in its panes, and the program then uses REP and ECH. Without it every
  // cell is printed, and tmux reports the colours of every cell.
  bool tmux_variable = true;
  // A taller pane leaves room under the screen; captures read its top 25 rows.
  int rows = screen_rows;
};

struct ProcessResult {
  int status = -1;  // the exit code, or -1 when it did not exit normally
  std::string out;
};

// Runs a command (no shell) with $TMUX and $TMUX_PANE removed, capturing standard output.
ProcessResult run_process(const std::vector<std::string>& argv);

class TmuxPane {
 public:
  // `arguments`: the program's command line after its name.
  TmuxPane(const std::string& binary, const PaneSetup& setup,
           const std::vector<std::string>& arguments = {});
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // True once the server and its session are up.
  bool started() const { return started_; }
  const std::string& start_error() const { return start_error_; }

  // send-keys with tmux key names (Up, Enter, Escape, PageDown, Space, ...), each sent alone
  // so that a lone Escape stays one.
  void send_key(std::string_view name);
  // send-keys -H: raw bytes, as two hex digits each separated by blanks ("1c").
  void send_hex(std::string_view hex_bytes);

  // The screen now: capture-pane and the cursor in one tmux command.
  PaneScreen capture() const;

  // A file the pane's wrapper writes: "before" and "after" (stty -g) and "rc".
  std::optional<std::string> file(std::string_view name) const;
  // The exit code once the program has ended and the wrapper has recorded everything.
  std::optional<int> wait_exit_code(std::chrono::milliseconds limit) const;

 private:
  std::vector<std::string> tmux(std::initializer_list<std::string> args) const;

  std::string socket_;
  std::string socket_path_;
  std::filesystem::path dir_;
  bool started_ = false;
  std::string start_error_;
};

}  // namespace gq::e2e
