/*
 * Starts a node process running the driver script and talks to it over two pipes, one line per
 * command. Each operation writes its command and takes the whole answer before it returns, so
 * answers match commands by order alone. Key bytes and pasted text travel as hex, which keeps a
 * newline in them from ending the command early. Bytes read past the current line wait in pending_
 * for the next call. A screen comes back as a header line followed by one line per row.
 */
#include "xterm_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace gq::test {
namespace {

// Longer than any wait the driver itself bounds; only a dead or stuck driver reaches it.
constexpr int reply_limit_ms = 120'000;

// Variables that tell a program what its terminal can do: the session's own values replace
// whatever the test runner's terminal had.
constexpr std::array terminal_variables = {
    "TERM",        "COLORTERM",       "TMUX",    "XTERM_VERSION", "TERM_PROGRAM",
    "VTE_VERSION", "KITTY_WINDOW_ID", "COLUMNS", "LINES"};

// The '=' must follow the name directly, so a longer name with the same start does not match: for
// TERM, "TERMINFO=/x" has 'I' at index 4 and is kept. The size test keeps that index inside the
// entry.
bool is_terminal_variable(std::string_view entry) {
  for (const std::string_view name : terminal_variables) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return true;
  }
  return false;
}

// Two digits per byte, high half first: ESC [ B becomes "1b5b42". Without the unsigned cast a byte
// from 0x80 up could be negative and index before the digits.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace

std::string program_path() { return std::string(GQ_BINARY_DIR) + "/glimmerquarter"; }

XtermSession::XtermSession(const XtermSetup& setup) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!is_terminal_variable(*entry)) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : setup.environment) environment.push_back(name + "=" + value);
  // The screen size goes to the driver in the environment; its only argument is the program's
  // path.
  environment.push_back("GQ_COLUMNS=" + std::to_string(setup.columns));
  environment.push_back("GQ_ROWS=" + std::to_string(setup.rows));
  // These pointers lead into the strings of environment, so they are taken only after its last
  // push_back, which could move them.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string node = "node";
  std::string driver = std::string(GQ_XTERM_DRIVER_DIR) + "/driver.js";
  std::string program = program_path();
  std::array<char*, 4> argv = {node.data(), driver.data(), program.data(), nullptr};

  std::array<int, 2> in{};
  std::array<int, 2> out{};
  // The copies made by dup2 lose the close-on-exec flag and survive as stdin and stdout. The
  // original ends close in the child; otherwise it would hold its own input open and never see it
  // end.
  if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int failed = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of out[1] gone, read() can report the end of output when the driver
  // exits.
  close(in[0]);
  close(out[1]);
  to_driver_ = in[1];
  from_driver_ = out[0];
  // The destructor does not run when a constructor throws, so the pipe ends are closed here.
  if (failed != 0) {
    close(to_driver_);
    close(from_driver_);
    throw std::runtime_error(std::string("cannot start node: ") + std::strerror(failed));
  }
}

XtermSession::~XtermSession() {
  close(to_driver_);  // the driver ends the program and itself at the end of its input
  close(from_driver_);
  int status = 0;
  // Up to 500 tries 10 ms apart, about 5 seconds. Once the child is reaped, the next waitpid
  // returns -1, not 0, and the kill is skipped.
  for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10'000);
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

void XtermSession::command(const std::string& line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = write(to_driver_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error("the xterm.js driver is gone");
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

// One read may bring part of a line or several: from "ok\nscr" this returns "ok" and keeps "scr".
// The time limit applies to each poll, so arriving data starts it afresh.
std::string XtermSession::reply_line() {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    pollfd fd{from_driver_, POLLIN, 0};
    if (poll(&fd, 1, reply_limit_ms) <= 0)
      throw std::runtime_error("no answer from the xterm.js driver");
    std::array<char, 65536> buffer{};
    const ssize_t got = read(from_driver_, buffer.data(), buffer.size());
    if (got <= 0) throw std::runtime_error("the xterm.js driver ended");
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

EmulatorScreen XtermSession::reply_screen() {
  const std::string header = reply_line();
  std::istringstream words(header);
  std::string word;
  int columns = 0;
  int rows = 0;
  words >> word >> columns >> rows;
  if (word != "screen") throw std::runtime_error("the xterm.js driver said: " + header);
  std::vector<std::string> lines;
  // All rows must be taken, or the next command would read one as its answer.
  for (int row = 0; row < rows; ++row) lines.push_back(reply_line());
  return parse_driver_screen(header, lines);
}

void XtermSession::send(std::string_view bytes) {
  command("send " + hex(bytes) + "\n");
  if (const std::string answer = reply_line(); answer != "ok")
    throw std::runtime_error("send: " + answer);
}

void XtermSession::paste(std::string_view utf8_text) {
  command("paste " + hex(utf8_text) + "\n");
  if (const std::string answer = reply_line(); answer != "ok")
    throw std::runtime_error("paste: " + answer);
}

// Keep limit_ms below reply_limit_ms, or reply_line may give up while the driver still waits.
EmulatorScreen XtermSession::wait_idle(int limit_ms) {
  command("wait " + std::to_string(limit_ms) + "\n");
  return reply_screen();
}

// Any answer but "ok" counts as false here, whereas send() throws on it.
bool XtermSession::wait_pending(int limit_ms) {
  command("await-pending " + std::to_string(limit_ms) + "\n");
  return reply_line() == "ok";
}

bool XtermSession::wait_output(int limit_ms) {
  command("await-output " + std::to_string(limit_ms) + "\n");
  return reply_line() == "ok";
}

EmulatorScreen XtermSession::screen() {
  command("screen\n");
  return reply_screen();
}

void XtermSession::signal(std::string_view name) {
  command("kill " + std::string(name) + "\n");
  if (const std::string answer = reply_line(); answer != "ok")
    throw std::runtime_error("kill: " + answer);
}

ProgramEnd XtermSession::wait_exit(int limit_ms) {
  command("exit " + std::to_string(limit_ms) + "\n");
  std::istringstream words(reply_line());
  std::string word;
  std::string code;
  ProgramEnd end;
  words >> word >> code;
  if (word != "exit") throw std::runtime_error("exit: unexpected answer");
  // "exit 255 0" gives exit code 255 and signal 0; "exit running" leaves the defaults. A screen
  // follows either way and must be read.
  if (code != "running") {
    end.exited = true;
    end.exit_code = std::stoi(code);
    words >> end.signal_number;
  }
  end.screen = reply_screen();
  return end;
}

}  // namespace gq::test
