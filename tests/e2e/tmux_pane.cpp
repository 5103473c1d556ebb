/*
 * Runs a program inside a private tmux server and reads back what it drew. The constructor writes
 * a configuration and a shell script into a new directory and starts a detached session on the
 * script; the destructor kills the server and deletes the directory. Keys, captures and queries
 * each run as a separate tmux client through run_process, which waits for the client to end, so
 * calls made in sequence reach the server in that order. The script reports through files in the
 * directory, which file() and wait_exit_code() read without asking tmux.
 */
#include "tmux_pane.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace gq::e2e {
namespace {

// Within single quotes a POSIX shell takes every character literally but the quote itself, so a
// quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty
// text becomes '', which still counts as an argument.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// The pane's program: the settings before, the magazine, its exit code, the settings after,
// then a long sleep so the pane and its last screen stay. A caught (not ignored) INT and QUIT
// keep the shell alive through Ctrl+\ while the magazine gets them in their default state.
// The exit code is written last and renamed into place, so it appears complete.
std::string pane_script(const std::string& binary, const PaneSetup& setup,
                        const std::vector<std::string>& arguments) {
  std::ostringstream s;
  s << "trap : INT QUIT\n"
    << "unset COLORTERM XTERM_VERSION\n";
  // tmux sets these in the pane itself, so they can only be removed from inside the script;
  // run_process clears them for the client alone.
  if (!setup.tmux_variable) s << "unset TMUX TMUX_PANE\n";
  s << "export TERM=" << shell_quote(setup.term) << "\n";
  if (!setup.colorterm.empty()) s << "export COLORTERM=" << shell_quote(setup.colorterm) << "\n";
  // The names before, after and rc are relative: new-session gets dir_ as its working directory,
  // and file() looks there.
  s << "stty -g >before\n" << shell_quote(binary);
  for (const std::string& argument : arguments) s << " " << shell_quote(argument);
  // The code is saved at once because the next stty would overwrite $?.
  s << "\n"
    << "code=$?\n"
    << "stty -g >after\n"
    << "echo $code >rc.new && mv rc.new rc\n"
    << "exec sleep 120\n";
  return s.str();
}

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gq-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
}

// The process id separates test processes running side by side and the counter separates panes
// within one: process 4321 uses gq-e2e-4321-0, then gq-e2e-4321-1.
std::string next_socket_name() {
  static std::atomic<int> count{0};
  return "gq-e2e-" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Blank lines are kept, since each line of a capture is a screen row; a final newline adds no
  // extra line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Reads the pipe to its end before reaping the child: a child that fills the pipe would block for
// good if the parent waited first. A failed pipe or fork gives the default result, status -1 and
// no output.
ProcessResult run_process(const std::vector<std::string>& argv) {
  std::array<int, 2> pipe_fds{};
  if (pipe(pipe_fds.data()) != 0) return {};
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return {};
  }
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    unsetenv("TMUX");
    unsetenv("TMUX_PANE");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; 127 is the shell's code for a command not found.
    _exit(127);
  }
  // While the parent holds a write end, read cannot report end of file and the loop below would
  // hang.
  close(pipe_fds[1]);
  ProcessResult result;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(pipe_fds[0], buffer.data(), buffer.size());
    if (got > 0) {
      result.out.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TmuxPane::TmuxPane(const std::string& binary, const PaneSetup& setup,
                   const std::vector<std::string>& arguments)
    : socket_(next_socket_name()), dir_(make_temp_dir()) {
  write_file(dir_ / "tmux.conf",
             "set -g status off\n"
             "set -g default-shell /bin/sh\n"
             "set -g remain-on-exit off\n");
  write_file(dir_ / "pane.sh", pane_script(binary, setup, arguments));
  // exec: no shell of tmux's own may stay between the pane and the script, or Ctrl+\ would
  // end it along with the magazine.
  const ProcessResult result =
      run_process({"tmux", "-L", socket_, "-f", (dir_ / "tmux.conf").string(), "new-session", "-d", "-x", "80",
                   "-y", std::to_string(setup.rows), "-s", "gq", "-c", dir_.string(), "exec /bin/sh " + shell_quote((dir_ / "pane.sh").string())});
  // Success means that the session exists, not that the program has drawn anything yet.
  started_ = result.status == 0;
  if (!started_) {
    start_error_ = "tmux new-session failed with status " + std::to_string(result.status);
    return;
  }
  // The server is asked for the path because the directory tmux puts its socket in depends on the
  // environment; the destructor needs it.
  const std::vector<std::string> path = tmux({"display", "-p", "#{socket_path}"});
  if (!path.empty()) socket_path_ = path.front();
}

// tmux leaves its socket behind when the server is killed.
TmuxPane::~TmuxPane() {
  run_process({"tmux", "-L", socket_, "kill-server"});
  std::error_code ignored;
  if (!socket_path_.empty()) std::filesystem::remove(socket_path_, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> TmuxPane::tmux(std::initializer_list<std::string> args) const {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), args);
  return split_lines(run_process(argv).out);
}

void TmuxPane::send_key(std::string_view name) { tmux({"send-keys", "-t", "gq", std::string(name)}); }

void TmuxPane::send_hex(std::string_view hex_bytes) {
  // With -H each byte is an argument of its own: "1b 5b 41" adds three.
  std::vector<std::string> argv = {"tmux", "-L", socket_, "send-keys", "-t", "gq", "-H"};
  std::istringstream bytes{std::string(hex_bytes)};
  for (std::string byte; bytes >> byte;) argv.push_back(byte);
  run_process(argv);
}

PaneScreen TmuxPane::capture() const {
  const std::vector<std::string> lines =
      tmux({"capture-pane", "-p", "-e", "-N", "-E", std::to_string(screen_rows - 1), "-t", "gq", ";", "display", "-p", "-t", "gq",
            "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  std::string text;
  // The last line is the answer to display, not a screen row, so the loop stops one short and
  // parse_cursor_line takes it.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) text += lines[i] + "\n";
  PaneScreen screen = parse_capture(text);
  if (lines.empty() || !parse_cursor_line(lines.back(), screen)) screen.problems.push_back("no cursor position");
  return screen;
}

std::optional<std::string> TmuxPane::file(std::string_view name) const {
  std::ifstream in(dir_ / name);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Looks for the file before checking the clock, so even a zero limit gets one look. A missing rc
// means the script has not finished.
std::optional<int> TmuxPane::wait_exit_code(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const std::optional<std::string> rc = file("rc")) return std::atoi(rc->c_str());
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace gq::e2e
