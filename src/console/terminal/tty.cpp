#include "tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace gq::tty {
namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A signal handler can reach static storage only, so what the handlers share lives here; the
// SignalWatch that installs them owns it while it lives.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> break_signal{false};
std::atomic<bool> resize_signal{false};
std::atomic<bool> continue_signal{false};
int wake_write_fd = -1;
int restore_tty_fd = -1;
int restore_out_fd = -1;
termios restore_settings{};
bool watch_active = false;
std::array<char, max_extra_reset> extra_reset{};
std::atomic<std::size_t> extra_reset_size{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Async-signal-safe: a handler reads the size once and writes what it covers.
void write_extra_reset(int fd) {
  const std::size_t size = extra_reset_size.load();
  if (size > 0 && write(fd, extra_reset.data(), size) < 0) {
    // The terminal is gone.
  }
}

// Ends a half-written synchronized update, drops any scroll region, resets colours, shows
// the cursor and stops bracketing pastes. Dropping the region homes the cursor, so it is saved
// and restored around that; no line end either, which on row 25 would scroll the last
// screen's top row away.
constexpr std::string_view crash_reset = "\033[?2026l\0337\033[r\0338\033[0m\033[?25h\033[?2004l";
// While stopped, pastes go to the shell unbracketed, as it expects.
constexpr std::string_view stop_reset = "\033[?2004l";

constexpr std::array break_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t watched_count = break_signals.size() + crash_signals.size() + 3;

void wake() {
  const int saved = errno;
  const char byte = 1;
  if (write(wake_write_fd, &byte, 1) < 0) {
    // A full pipe already holds a wake-up; nothing else can be done in a handler.
  }
  errno = saved;
}

extern "C" void on_break(int) {
  break_signal.store(true);
  wake();
}

extern "C" void on_resize(int) {
  resize_signal.store(true);
  wake();
}

extern "C" void on_continue(int) {
  continue_signal.store(true);
  wake();
}

// SIGTSTP from outside (the keyboard's Ctrl+Z is a key here): the shell gets its terminal
// settings back while the program is stopped; SIGCONT brings raw mode and the frame back.
extern "C" void on_stop(int) {
  const int saved = errno;
  if (restore_tty_fd >= 0) tcsetattr(restore_tty_fd, TCSANOW, &restore_settings);
  if (restore_out_fd >= 0) {
    write_extra_reset(restore_out_fd);
    if (write(restore_out_fd, stop_reset.data(), stop_reset.size()) < 0) {
      // The terminal is gone; the shell will find out for itself.
    }
  }
  raise(SIGSTOP);
  errno = saved;
}

// Installed with SA_RESETHAND | SA_NODEFER: the raise() below meets the default action.
extern "C" void on_crash(int signal_number) {
  if (restore_tty_fd >= 0) tcsetattr(restore_tty_fd, TCSANOW, &restore_settings);
  if (restore_out_fd >= 0) {
    if (write(restore_out_fd, crash_reset.data(), crash_reset.size()) < 0) {
      // Nothing more can be done for the terminal.
    }
    write_extra_reset(restore_out_fd);
  }
  raise(signal_number);
}

struct Saved {
  int signal_number = 0;
  struct sigaction action {};
};
std::array<Saved, watched_count> saved_actions{};

void install(std::size_t slot, int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  saved_actions[slot].signal_number = signal_number;
  if (sigaction(signal_number, &action, &saved_actions[slot].action) != 0) throw_errno("sigaction");
}

}  // namespace

termios raw_settings(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;  // for VQUIT alone: the characters of VINTR and VSUSP are disabled
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

RawMode::RawMode(int fd) : fd_(fd) {
  if (tcgetattr(fd_, &original_) != 0) throw_errno("tcgetattr");
  raw_ = raw_settings(original_);
  if (tcsetattr(fd_, TCSADRAIN, &raw_) != 0) throw_errno("tcsetattr");
}

RawMode::~RawMode() { tcsetattr(fd_, TCSADRAIN, &original_); }

void RawMode::reapply() const { tcsetattr(fd_, TCSADRAIN, &raw_); }

std::optional<WindowSize> window_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return std::nullopt;
  return WindowSize{size.ws_col, size.ws_row};
}

SignalWatch::SignalWatch(int tty_fd, const termios& restore, int out_fd) {
  if (watch_active) throw std::logic_error("only one SignalWatch at a time");
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) throw_errno("pipe2");
  wake_read_fd_ = fds[0];
  wake_write_fd = fds[1];
  break_signal.store(false);
  resize_signal.store(false);
  continue_signal.store(false);
  restore_tty_fd = tty_fd;
  restore_out_fd = out_fd;
  restore_settings = restore;
  watch_active = true;
  std::size_t slot = 0;
  try {
    for (const int s : break_signals) install(slot++, s, on_break, SA_RESTART);
    install(slot++, SIGWINCH, on_resize, SA_RESTART);
    install(slot++, SIGCONT, on_continue, SA_RESTART);
    install(slot++, SIGTSTP, on_stop, SA_RESTART);
    for (const int s : crash_signals)
      install(slot++, s, on_crash, static_cast<int>(SA_RESETHAND | SA_NODEFER));
  } catch (...) {
    while (slot-- > 0)
      sigaction(saved_actions[slot].signal_number, &saved_actions[slot].action, nullptr);
    close(fds[0]);
    close(fds[1]);
    wake_write_fd = -1;
    watch_active = false;
    throw;
  }
}

SignalWatch::~SignalWatch() {
  for (const Saved& saved : saved_actions) sigaction(saved.signal_number, &saved.action, nullptr);
  restore_tty_fd = -1;
  restore_out_fd = -1;
  close(wake_read_fd_);
  close(wake_write_fd);
  wake_write_fd = -1;
  watch_active = false;
}

void SignalWatch::drain() const {
  std::array<char, 64> buffer{};
  while (read(wake_read_fd_, buffer.data(), buffer.size()) > 0) {
  }
}

bool SignalWatch::break_pending() const { return break_signal.load(); }
bool SignalWatch::take_break() const { return break_signal.exchange(false); }
bool SignalWatch::take_resize() const { return resize_signal.exchange(false); }
bool SignalWatch::take_continue() const { return continue_signal.exchange(false); }

void set_extra_reset(std::string_view bytes) {
  extra_reset_size.store(0);
  const std::size_t size = std::min(bytes.size(), extra_reset.size());
  std::copy_n(bytes.data(), size, extra_reset.data());
  extra_reset_size.store(size);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, -1) < 0 && errno != EINTR) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace gq::tty
