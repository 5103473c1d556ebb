#pragma once
// Internal to TerminalDevice: the thin layer of POSIX calls (termios, window size, signals,
// writes). Everything that decides something lives in the device, renderer and decoder.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace gq::tty {

// The keyboard as the PC had it: bytes as typed, no echo, no line editing, Ctrl+C and Ctrl+Z
// as bytes 3 and 26, Ctrl+S / Ctrl+Q / Ctrl+V as keys, Enter as 13; Ctrl+\ still raises
// SIGQUIT, which is the Ctrl-Break key.
termios raw_settings(const termios& original);

// Raw mode for as long as it lives; restores the settings it found exactly.
class RawMode {
 public:
  explicit RawMode(int fd);  // throws std::system_error
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Sets raw mode again: a shell may have reset the terminal while the program was stopped.
  void reapply() const;
  const termios& original() const { return original_; }

 private:
  int fd_ = -1;
  termios original_{};
  termios raw_{};
};

struct WindowSize {
  int columns = 0;
  int rows = 0;
};

// Empty when the terminal does not know its size (a pseudo-terminal nobody sized).
std::optional<WindowSize> window_size(int fd);

// Signal handlers for as long as it lives; only one at a time. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT note a break, SIGWINCH a resize, SIGCONT a return from being stopped; each also
// writes to a pipe so a blocked poll wakes. SIGTSTP restores the terminal settings before it
// stops. A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restores the terminal with
// async-signal-safe calls and dies of the same signal.
class SignalWatch {
 public:
  SignalWatch(int tty_fd, const termios& restore, int out_fd);  // throws std::system_error
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int wake_fd() const { return wake_read_fd_; }
  void drain() const;
  bool break_pending() const;
  bool take_break() const;
  bool take_resize() const;
  bool take_continue() const;

 private:
  int wake_read_fd_ = -1;
};

// What the device changed beyond the fixed modes (the cursor's shape, the palette): the crash
// and stop handlers give it back too. At most max_extra_reset bytes; longer is cut off.
inline constexpr std::size_t max_extra_reset = 2048;
void set_extra_reset(std::string_view bytes);

// Writes all of `bytes`, resuming after partial writes and EINTR and waiting for POLLOUT on
// EAGAIN. False if the terminal is gone.
bool write_all(int fd, std::string_view bytes);

std::int64_t monotonic_ns();
std::int64_t realtime_ns();

}  // namespace gq::tty
