/*
 * Runs a program as the child of a pseudo-terminal and feeds what it writes to a terminal
 * emulator, so tests can compare the emulated screen, cell by cell, with frames the same magazine
 * code draws on an in-process script device. Output moves only when a test pumps it: the raw bytes
 * are kept for searches and whole characters go on to the emulator. The waiting calls differ
 * mainly in whether they pump, which decides if the child can block on a full terminal. The free
 * functions build on this: they type keys in step with the expected frames, stall the output, and
 * check what is left after the exit.
 */
#include "program_in_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/magazine.h"
#include "console/vt/key_decoder.h"
#include "console/vt/key_table.h"
#include "reader/article_table.h"
#include "reference_tables.h"

namespace gq::test {
namespace {

using Clock = std::chrono::steady_clock;

winsize size_of(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  return size;
}

// Bytes at the end that begin a UTF-8 character but do not finish it.
std::size_t incomplete_utf8_tail(std::string_view bytes) {
  // Three bytes back is enough, since the longest character has four and an unfinished one lacks
  // at least one. For "a", E2, 82 the loop skips 82, finds E2 two back with length 3, and returns
  // 2; once AC follows, the length equals the distance and it returns 0. A tail of continuation
  // bytes alone also gives 0, so malformed input is passed on and not held back.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void close_on_exec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// In the child, between fork and exec: only async-signal-safe calls and _exit.
[[noreturn]] void exec_program(const ProgramSetup& setup, int input_slave) {
  // Only standard input moves to the second terminal; output and the controlling terminal stay
  // with the one forkpty made.
  if (input_slave >= 0) {
    dup2(input_slave, STDIN_FILENO);
    close(input_slave);
  }
  setenv("TERM", setup.term.c_str(), 1);
  if (setup.colorterm.empty()) {
    unsetenv("COLORTERM");
  } else {
    setenv("COLORTERM", setup.colorterm.c_str(), 1);
  }
  // The child inherits the environment of whoever runs the tests, so variables that tell of that
  // outer terminal are set from the setup or removed.
  unsetenv("TMUX");
  if (setup.xterm_version.empty()) {
    unsetenv("XTERM_VERSION");
  } else {
    setenv("XTERM_VERSION", setup.xterm_version.c_str(), 1);
  }
  const rlimit no_core{0, 0};  // the crash tests kill it with SIGSEGV and SIGABRT
  setrlimit(RLIMIT_CORE, &no_core);
  // The wrapper's words come first, so with a wrapper it is the wrapper that gets executed, with
  // the real command as its arguments. A command in the setup replaces both the default binary and
  // the setup's arguments.
  std::vector<std::string> command = setup.wrapper;
  if (setup.command.empty()) {
    command.emplace_back(GQ_BINARY_DIR "/glimmerquarter");
    command.insert(command.end(), setup.arguments.begin(), setup.arguments.end());
  } else {
    command.insert(command.end(), setup.command.begin(), setup.command.end());
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of `command`, which must not change from here until execv.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only if execv failed. _exit keeps the child from running the test process's exit
  // handlers and flushing its copied buffers; the parent sees exit status 127.
  _exit(127);
}

std::string describe(const VtColour& colour) {
  if (colour.is_default) return "default";
  if (colour.indexed) return "index " + std::to_string(colour.index);
  return "rgb " + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
         std::to_string(colour.blue);
}


}  // namespace

ColourMode colour_mode_of(const ProgramSetup& setup) {
  // The order of the tests decides: "linux" gives 16 colours even with COLORTERM=truecolor, and
  // "screen-256color" with truecolor falls through to 256 colours.
  if (setup.term == "linux") return ColourMode::ansi16;
  // Inside screen or tmux COLORTERM speaks of the terminal outside and is not taken.
  const bool multiplexer = setup.term.starts_with("screen") || setup.term.starts_with("tmux");
  if (!multiplexer && (setup.colorterm == "truecolor" || setup.colorterm == "24bit"))
    return ColourMode::truecolor;
  if (setup.term.find("256color") != std::string::npos) return ColourMode::xterm256;
  return ColourMode::ansi16;
}

// Takes the settings a new pseudo-terminal starts with, so the tests do not depend on the terminal
// they are run from, or on there being one.
termios cooked_settings() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  termios settings{};
  tcgetattr(slave, &settings);
  close(master);
  close(slave);
  return settings;
}

// The settings in `initial_` go to each terminal made here and are what the restore checks later
// compare with.
ProgramInPty::ProgramInPty(const ProgramSetup& setup)
    : vt_(setup.rows, setup.columns), mode_(colour_mode_of(setup)), initial_(cooked_settings()) {
  winsize size = size_of(setup.columns, setup.rows);
  int input_slave = -1;
  if (setup.separate_input) {
    if (openpty(&input_master_, &input_slave, nullptr, &initial_, &size) != 0) {
      throw std::runtime_error("openpty");
    }
    // A copy of this descriptor left in the program would keep its input open, and end_input()
    // could then not bring about an end of input.
    close_on_exec(input_master_);
  }
  // The child becomes a session leader with this terminal as its controlling one, which is why
  // typed control characters and a hang-up can reach it as signals.
  pid_ = forkpty(&master_, nullptr, &initial_, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  if (pid_ == 0) exec_program(setup, input_slave);
  // Programs started later must not inherit the master: hang_up() hangs up only when the last copy
  // is closed.
  close_on_exec(master_);
  if (input_slave >= 0) close(input_slave);
}

ProgramInPty::~ProgramInPty() {
  // Once a wait has reaped the child its number may belong to another process, so `exited_` guards
  // the kill. The waitpid after it leaves no zombie behind.
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (input_master_ >= 0) close(input_master_);
}

void ProgramInPty::type(std::string_view bytes) const {
  // With a separate input terminal keys go there, since the program's standard input is not the
  // main one.
  const int fd = input_master_ >= 0 ? input_master_ : master_;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void ProgramInPty::type(PcKey key) const { type(typed_bytes(key)); }

void ProgramInPty::resize(int columns, int rows) {
  if (columns == vt_.columns() && rows == vt_.rows()) return;  // signals nothing
  const winsize size = size_of(columns, rows);
  vt_.resize(rows, columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void ProgramInPty::send(int signal_number) const { kill(pid_, signal_number); }

// Closing the master makes the kernel send SIGHUP to the session leader. With -1 stored, pump()
// returns false at once and the destructor does not close the number again.
void ProgramInPty::hang_up() {
  close(master_);
  master_ = -1;
}

// For a program set up with separate_input. The output terminal stays open, so the last screen can
// still be read.
void ProgramInPty::end_input() {
  close(input_master_);
  input_master_ = -1;
}

// Does at most one read and returns true only if bytes came. A timeout, a closed master and the
// read error after the child's side has closed all give false, so false alone does not mean the
// program has ended.
bool ProgramInPty::pump(int timeout_ms, std::size_t max_bytes) {
  if (master_ < 0) return false;
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  std::vector<char> buffer(max_bytes);
  const ssize_t got = read(master_, buffer.data(), buffer.size());
  if (got <= 0) return false;
  const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
  output_ += bytes;
  // libvterm 0.1.4 turns a UTF-8 character into U+FFFD when its bytes come in two writes
  // after a printed character, so it gets whole characters only.
  unfed_ += bytes;
  // An unfinished character waits in `unfed_` for the next read, while `output_` already holds its
  // bytes.
  const std::size_t whole = unfed_.size() - incomplete_utf8_tail(unfed_);
  vt_.feed(std::string_view(unfed_).substr(0, whole));
  unfed_.erase(0, whole);
  return true;
}

bool ProgramInPty::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  // The condition is tested before the first read, so one that already holds returns true without
  // pumping.
  while (!done()) {
    if (Clock::now() > until) return false;
    pump(5);
  }
  return true;
}

// /proc/<pid>/syscall: the number and arguments of the call the process is blocked in.
bool ProgramInPty::in_syscall(long number) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
  long actual = -1;
  // For a process that is running, the kernel writes the word "running" here; the number then
  // fails to parse and the answer is false.
  return static_cast<bool>(in >> actual) && actual == number;
}

bool ProgramInPty::wait_input_read(std::chrono::milliseconds limit) const {
  // Opens the slave side, because there TIOCINQ counts typed bytes the program has yet to read.
  // O_NOCTTY keeps the terminal from becoming the test process's own.
  const int input = open(ptsname(input_master_ >= 0 ? input_master_ : master_), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (input < 0) return false;
  const auto until = Clock::now() + limit;
  // Starts at 1 so that an ioctl that never succeeds ends in false, not in a false report that
  // everything was read.
  int unread = 1;
  while ((ioctl(input, TIOCINQ, &unread) != 0 || unread > 0) && Clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  close(input);
  return unread == 0;
}

bool ProgramInPty::pump_until_idle(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  int quiet_checks = 0;
  while (Clock::now() < until) {
    if (pump(5)) {
      quiet_checks = 0;
      continue;
    }
    int unread = 0;
    // On the master this counts output still to be pumped; while there is some, the program is not
    // taken as idle.
    ioctl(master_, FIONREAD, &unread);
    // For 100 ms on end: a timed wait (an animation step, the Escape gap) sits in ppoll too.
    quiet_checks = unread == 0 && in_syscall(SYS_ppoll) ? quiet_checks + 1 : 0;
    // Twenty checks in a row, each after a pump that waited 5 ms for nothing, make up the 100 ms;
    // a single byte of output starts the count again.
    if (quiet_checks >= 20) return true;
  }
  return false;
}

// Returns the raw wait status, to be taken apart with WIFEXITED and the like, or -1 if the limit
// passes. It pumps while waiting, as a program blocked on a full terminal could not reach its
// exit.
int ProgramInPty::wait_exit(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < until) {
    pump(5);
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      // Output written just before the exit may still sit in the terminal, and the last screen is
      // only complete once it is drained.
      while (pump(0)) {
      }
      return status;
    }
  }
  return -1;
}

// Reads nothing on purpose: a program that needs its output taken before it can leave runs into
// the limit and gives -1.
int ProgramInPty::wait_exit_unread(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < until) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return status;
    }
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

// With `reading` false the output stays in the terminal, so a stop can be tested while the
// terminal is stalled.
bool ProgramInPty::wait_stopped(std::chrono::milliseconds limit, bool reading) {
  const auto until = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < until) {
    if (reading) pump(5);
    if (waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status)) return true;
    if (!reading) std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The peak resident size, or -1 when there is no such line, as for a process that has already
// ended.
long ProgramInPty::peak_memory_kib() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// /proc/<pid>/stat: utime and stime are fields 14 and 15, after the command's parenthesis.
long ProgramInPty::cpu_time_ms() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // The text after the parenthesis begins with field 3, so counting starts there. At 100 ticks a
  // second, 4 user and 3 system ticks give 70 ms, and the result moves in steps of 10 ms.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n >= 14) ticks += std::stol(field);
  }
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

int ProgramInPty::unread_input() const {
  const int input = open(ptsname(input_master_ >= 0 ? input_master_ : master_), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (input < 0) return -1;
  int unread = -1;
  if (ioctl(input, TIOCINQ, &unread) != 0) unread = -1;
  close(input);
  return unread;
}

std::vector<std::string> ProgramInPty::differences(const Frame& frame) const {
  static const std::vector<char32_t> unicode = cp437_unicode();
  std::vector<std::string> found;
  const auto report = [&](int row, int column, const std::string& what) {
    // A wholly wrong screen would differ in thousands of places; eight are enough to report. The
    // cursor's line below is added past this limit.
    if (found.size() < 8) {
      found.push_back("row " + std::to_string(row) + " column " + std::to_string(column) + ": " + what);
    }
  };
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const std::uint8_t glyph = frame.cells[cell_offset(column, row)];
      const std::uint8_t attr = frame.cells[cell_offset(column, row) + 1];
      const VtCell cell = vt_.cell(row, column);
      const char32_t expected = unicode[glyph];
      // An erased cell holds no character and shows as a blank.
      if (cell.character != expected && !(expected == U' ' && cell.character == 0)) {
        report(row, column, "glyph " + std::to_string(glyph) + " shows U+" + std::to_string(cell.character));
      }
      // A blank shows no foreground and nothing to blink, except where the cursor stands: a
      // terminal may draw the cursor in its cell's colours.
      const bool colour_shows = !(glyph == 0 || glyph == ' ') || frame.cursor == Cursor{column, row};
      // The attribute's low four bits are the foreground, the next three the background and the
      // top bit blink: 0x9F is foreground 15 on background 1, blinking. The background is compared
      // even for blanks, where it still shows.
      if (colour_shows && !colour_matches(cell.fg, attr & 0x0F, mode_)) {
        report(row, column, "fg of " + std::to_string(attr) + " is " + describe(cell.fg));
      }
      if (!colour_matches(cell.bg, (attr >> 4) & 0x07, mode_)) {
        report(row, column, "bg of " + std::to_string(attr) + " is " + describe(cell.bg));
      }
      if (colour_shows && cell.blink != ((attr & 0x80) != 0)) report(row, column, "blink");
    }
  }
  if (vt_.cursor() != frame.cursor) {
    found.push_back("cursor at " + std::to_string(vt_.cursor().column) + "," + std::to_string(vt_.cursor().row) +
                    ", not " + std::to_string(frame.cursor.column) + "," + std::to_string(frame.cursor.row));
  }
  return found;
}

termios ProgramInPty::settings_now() const {
  termios now{};
  tcgetattr(master_, &now);
  return now;
}

std::string typed_bytes(PcKey key) {
  // Printable ASCII stands for itself; other keys take the first entry for them in the key table.
  if (key.character >= 0x20 && key.character < 0x7F) return std::string(1, static_cast<char>(key.character));
  for (const key_table::KeySequence& entry : key_table::key_sequences) {
    if (entry.key == key) return std::string(entry.bytes);
  }
  throw std::invalid_argument("no terminal sends this key");
}

std::string stty_g(const termios& settings) {
  std::ostringstream out;
  out << std::hex << settings.c_iflag << ':' << settings.c_oflag << ':' << settings.c_cflag << ':'
      << settings.c_lflag;
  // The cast matters: cc_t is a character type and would be written as a raw character, not as a
  // number.
  for (const cc_t c : settings.c_cc) out << ':' << static_cast<unsigned>(c);
  out << ":ispeed " << cfgetispeed(&settings) << ":ospeed " << cfgetospeed(&settings);
  return out.str();
}

// Runs the magazine in this process to its end. In the result, waits()[n] holds the screen on
// which key n is read, which drive() relies on.
ScriptDevice console_run(const std::vector<PcKey>& keys) {
  ScriptDevice device;
  device.type(keys);
  run_magazine(device);
  return device;
}

int drive(ProgramInPty& program, const std::vector<PcKey>& keys, const ScriptDevice& expected,
          std::chrono::milliseconds limit, std::size_t batch) {
  if (keys.empty()) return 0;
  // Raw mode is on before the first frame: a key typed now cannot be echoed or held back.
  const bool intro_up = program.pump_until(
      [&] { return program.screen().row_text(16).find("Glimmerquarter Issue #5") != std::string::npos; },
      limit);
  EXPECT_TRUE(intro_up) << "the intro never showed";
  if (!intro_up) return 0;
  program.type(keys[0]);
  int compared = 0;
  std::size_t next = 1;
  while (next < keys.size()) {
    // Checked before indexing: the console may have left on an earlier key, and then there is no
    // frame to compare.
    if (next >= expected.waits().size()) {
      ADD_FAILURE() << "the console's run ended before key " << next;
      return compared;
    }
    const Frame& frame = expected.waits()[next].frame;
    if (!program.pump_until([&] { return program.shows(frame); }, limit)) {
      std::string report;
      for (const std::string& difference : program.differences(frame)) report += "\n  " + difference;
      ADD_FAILURE() << "waiting for key " << next << " the terminal does not show the console's screen:" << report;
      return compared;
    }
    ++compared;
    std::string bytes;
    const std::size_t first = next;
    do {
      bytes += typed_bytes(keys[next]);
    } while (keys[next++] != keys::escape && next < keys.size() && next - first < batch);
    program.type(bytes);
    // The next byte may follow an Escape only after the quiet gap, counted from its read.
    if (keys[next - 1] == keys::escape) {
      // The sleep is one and a half times the gap and starts only when the program has read the
      // Escape; otherwise a slow reader could join it with the next byte.
      EXPECT_TRUE(program.wait_input_read(limit));
      std::this_thread::sleep_for(3 * std::chrono::milliseconds(KeyDecoder::escape_gap_ms) / 2);
    }
  }
  // Where the keys run out the console waited once more, unless Escape ended it.
  if (keys.size() < expected.waits().size()) {
    const Frame& frame = expected.waits()[keys.size()].frame;
    EXPECT_TRUE(program.pump_until([&] { return program.shows(frame); }, limit))
        << "after the last key the terminal does not show the console's screen";
    ++compared;
  }
  return compared;
}

void expect_given_back(ProgramInPty& program) {
  EXPECT_EQ(stty_g(program.settings_now()), stty_g(program.initial_settings()));
  EXPECT_TRUE(program.screen().cursor_visible());
  const Cursor at = program.screen().cursor();
  // Goes to the emulator only, not to the program: a printed character takes on whatever colours
  // were left set. It alters the screen, so compare the last frame before calling this. The
  // position is taken first because printing moves the cursor.
  program.screen().feed("X");
  const VtCell cell = program.screen().cell(at.row, at.column);
  EXPECT_EQ(cell.character, U'X');
  EXPECT_TRUE(cell.fg.is_default && cell.bg.is_default && !cell.blink) << "colours not reset";
  // Pastes go to the shell as plain text again, and no synchronized update is left open.
  const std::string& out = program.output();
  const std::size_t pastes_off = out.rfind("\033[?2004l");
  const std::size_t pastes_on = out.rfind("\033[?2004h");
  EXPECT_TRUE(pastes_off != std::string::npos && (pastes_on == std::string::npos || pastes_off > pastes_on))
      << "pastes still bracketed";
  // Only the last opened update matters, and its end must come after it; output without updates
  // passes.
  const std::size_t update = out.rfind("\033[?2026h");
  if (update != std::string::npos) {
    EXPECT_NE(out.find("\033[?2026l", update), std::string::npos) << "an update left open";
  }
}

// Call it with the program idle in the main menu. Enter and Escape make it redraw while nothing
// here reads, until the terminal is full and the program stops taking keys. The returned list ends
// with the key left unread.
std::vector<PcKey> stall_output(ProgramInPty& program) {
  std::vector<PcKey> typed;
  for (int i = 0; i < 200; ++i) {
    typed.push_back(i % 2 == 0 ? keys::enter : keys::escape);
    program.type(typed.back());
    // A program that draws reads its next key at once; one waiting for the terminal does not.
    const auto until = Clock::now() + 500ms;
    while (program.unread_input() > 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
    if (program.unread_input() > 0) return typed;
    // The Escape gap passes, so the next key cannot join this one.
    std::this_thread::sleep_for(3 * std::chrono::milliseconds(KeyDecoder::escape_gap_ms) / 2);
  }
  ADD_FAILURE() << "the program's output never filled the terminal's buffer";
  return typed;
}

std::vector<PcKey> full_tour() {
  std::vector<PcKey> keys = {keys::space, keys::enter, keys::escape, keys::down, keys::enter};
  for (int row = article_first_row; row <= article_last_row; ++row) {
    keys.push_back(keys::enter);
    // A length of 8000 gives (8000 - 1760) / 80 = 78 positions and so 78 / 10 + 1 = 8 page_down
    // keys; the added one covers the remainder of the division.
    const int positions = (article_for_row(row)->length - 1760) / 80;
    keys.insert(keys.end(), static_cast<std::size_t>(positions / 10 + 1), keys::page_down);
    keys.insert(keys.end(), {keys::up, keys::end, keys::home, keys::end, keys::escape});
    if (row < article_last_row) keys.push_back(keys::down);
  }
  keys.insert(keys.end(), {keys::escape, keys::down, keys::enter});
  for (int board = 0; board < 5; ++board) {
    keys.insert(keys.end(), {keys::enter, keys::escape});
    // Down is pressed between boards but not after the last, so five boards take four.
    if (board < 4) keys.push_back(keys::down);
  }
  keys.insert(keys.end(), {keys::escape, keys::down, keys::enter, keys::escape, keys::escape});
  return keys;
}

}  // namespace gq::test
