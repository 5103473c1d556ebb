#pragma once
// Internal to TerminalDevice: the thin layer of POSIX calls (termios, window size, signals,
// writes). Everything that decides something lives in the device, renderer and decoder.

#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace gq::tty {

// The keyboard as the PC had it: bytes as typed, no echo, no line editing, Ctrl+C and Ctrl+Z
// as bytes 3 and 26, Ctrl+S / Ctrl+Q / Ctrl+V as keys, Enter as 13; Ctrl+\ still raises
// SIGQUIT, which is the Ctrl-Break key.
termios raw_settings(const termios& original);

// Raw mode for as long as it lives; restores the settings it found exactly. Every change
// takes effect at once (TCSANOW): waiting for output to drain would wait for ever on a
// terminal that has stopped reading.
class RawMode {
 public:
  explicit RawMode(int fd);  // throws std::system_error
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // The settings it found, while the program is stopped; reapply() brings raw mode back, also
  // where a shell reset the terminal meanwhile.
  void suspend() const;
  void reapply() const;
  const termios& original() const { return original_; }

 private:
  int fd_ = -1;
  termios original_{};
  termios raw_{};
};

// Whether the terminal behind `fd` turns each LF written to it into CR LF (OPOST and ONLCR).
bool translates_newlines(int fd);

struct WindowSize {
  int columns = 0;
  int rows = 0;
};

// Empty when the terminal does not know its size (a pseudo-terminal nobody sized).
std::optional<WindowSize> window_size(int fd);

// The terminal's output as a file description of the program's own, opened by the terminal's
// name without blocking: no write can block, and the descriptor the shell shares with us
// keeps its flags. Where the terminal has no name to open, the given descriptor itself is made
// non-blocking for as long as this lives (and by a signal handler put back).
class Output {
 public:
  explicit Output(int fd);  // throws std::system_error
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool own_ = false;  // fd_ was opened here; else its flags were changed and are put back
  int shared_flags_ = 0;
};

// Signal handlers for as long as it lives; only one at a time. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT note a break, SIGWINCH a resize, SIGTSTP a stop request, SIGCONT a return from being
// stopped; each also writes to a pipe so a blocked poll wakes. None restarts a system call.
// SIGPIPE is ignored (a write to a terminal that is gone fails instead). Every other signal
// whose default action ends the process (a crash, SIGUSR1, SIGALRM, SIGXCPU, a real-time
// signal...) puts the terminal back with async-signal-safe calls and then meets its default.
class SignalWatch {
 public:
  // `out_fd`: where the handlers write the restore bytes (non-blocking).
  SignalWatch(int tty_fd, const termios& restore, int out_fd);  // throws std::system_error
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int wake_fd() const { return wake_read_fd_; }
  void drain() const;
  // True while any signal waits to be taken.
  bool pending() const;
  bool break_pending() const;
  bool stop_pending() const;
  bool take_break() const;
  bool take_resize() const;
  bool take_stop() const;
  bool take_continue() const;

  // The bytes that give the terminal back its everyday state, for a handler to write; at most
  // restore_capacity of them (longer ones are cut at the capacity, which no caller reaches).
  static constexpr std::size_t restore_capacity = 4096;
  void set_restore_bytes(std::string_view bytes) const;

 private:
  int wake_read_fd_ = -1;
};

enum class WriteEnd {
  done,
  interrupted,  // `interrupted()` said so: a break or a stop is waiting
  timed_out,    // the terminal took no more by the deadline
  lost,         // the terminal is gone (EIO, EPIPE, a hang-up)
};

struct WriteResult {
  WriteEnd end = WriteEnd::done;
  std::size_t written = 0;
};

// Writes `bytes` to a non-blocking descriptor, waiting for room in poll alone. A byte on
// `wake_fd` (a signal) is drained and `interrupted()` asked whether to give up; the wait also
// ends at `deadline_ns` (CLOCK_MONOTONIC) when there is one.
WriteResult write_all(int fd, std::string_view bytes, int wake_fd,
                      const std::function<bool()>& interrupted,
                      std::optional<std::int64_t> deadline_ns);

// True while the terminal may be inside a sequence: a write ended part-way and nothing has
// completed since. What is written next should begin with CAN.
bool output_cut();

// Drops what was written to the terminal that it has not read yet, so that what is written
// next finds room. Only for leaving a terminal that has stopped reading.
void drop_unread_output(int fd);

std::int64_t monotonic_ns();
std::int64_t realtime_ns();

}  // namespace gq::tty
