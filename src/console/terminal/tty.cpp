#include "tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace gq::tty {
namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A signal handler can reach static storage only, so what the handlers share lives here; the
// SignalWatch that installs them owns it while it lives.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
std::atomic<bool> break_signal{false};
std::atomic<bool> resize_signal{false};
std::atomic<bool> stop_signal{false};
std::atomic<bool> continue_signal{false};
std::atomic<bool> cut_output{false};
int wake_write_fd = -1;
int restore_tty_fd = -1;
int restore_out_fd = -1;
termios restore_settings{};
bool watch_active = false;
// The descriptor whose flags Output changed, and what they were: put back on the way out.
int shared_out_fd = -1;
int shared_out_flags = 0;

// CAN, then the restore bytes: CAN ends a sequence a cut-off write left open, and is written
// only then.
constexpr char cancel = '\x18';
std::array<char, 1 + SignalWatch::restore_capacity> restore_bytes{cancel};
std::atomic<std::size_t> restore_length{0};

constexpr std::array break_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every other signal whose default action ends the process, besides the real-time ones.
constexpr std::array fatal_signals = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGTRAP,
                                      SIGSYS,  SIGUSR1, SIGUSR2,   SIGALRM, SIGXCPU, SIGXFSZ,
                                      SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR, SIGIO};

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

// The device stops at its next wait or write, where it can finish what it is doing to the
// terminal: a handler could only cut a frame short.
extern "C" void on_stop(int) {
  stop_signal.store(true);
  wake();
}

extern "C" void on_continue(int) {
  continue_signal.store(true);
  wake();
}

// Async-signal-safe: settings back, the restore bytes written without waiting, and where the
// terminal has no room for them, what it has not read is dropped to make room.
void restore_in_handler() {
  if (restore_tty_fd >= 0) tcsetattr(restore_tty_fd, TCSANOW, &restore_settings);
  const std::size_t length = restore_length.load();
  if (restore_out_fd >= 0 && length > 0) {
    const bool cut = cut_output.load();
    const char* from = restore_bytes.data() + (cut ? 0 : 1);
    const std::size_t size = length + (cut ? 1 : 0);
    const ssize_t written = write(restore_out_fd, from, size);
    const bool short_of_room = written < 0 ? errno == EAGAIN || errno == EWOULDBLOCK
                                           : static_cast<std::size_t>(written) < size;
    if (short_of_room) {
      tcflush(restore_out_fd, TCOFLUSH);
      if (write(restore_out_fd, restore_bytes.data(), length + 1) < 0) {
        // Nothing more can be done for the terminal.
      }
    }
  }
  if (shared_out_fd >= 0) fcntl(shared_out_fd, F_SETFL, shared_out_flags);
}

// Installed with SA_RESETHAND | SA_NODEFER: the raise() below meets the default action.
extern "C" void on_fatal(int signal_number) {
  const int saved = errno;
  restore_in_handler();
  errno = saved;
  raise(signal_number);
}

struct Saved {
  int signal_number = 0;
  struct sigaction action {};
};
std::vector<Saved> saved_actions;

bool try_install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  Saved saved{signal_number, {}};
  if (sigaction(signal_number, &action, &saved.action) != 0) return false;
  saved_actions.push_back(saved);
  return true;
}

void install(int signal_number, void (*handler)(int), int flags) {
  if (!try_install(signal_number, handler, flags)) throw_errno("sigaction");
}

void put_back_actions() {
  for (const Saved& saved : saved_actions) sigaction(saved.signal_number, &saved.action, nullptr);
  saved_actions.clear();
}

// The terminal `fd` is, opened again for writing without blocking; -1 if it cannot be.
int reopen_non_blocking(int fd) {
  std::array<char, PATH_MAX> name{};
  if (ttyname_r(fd, name.data(), name.size()) != 0) return -1;
  const int reopened = open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (reopened < 0) return -1;
  struct stat given {};
  struct stat opened {};
  if (fstat(fd, &given) != 0 || fstat(reopened, &opened) != 0 || given.st_rdev != opened.st_rdev) {
    close(reopened);
    return -1;
  }
  return reopened;
}

bool past(std::optional<std::int64_t> deadline_ns) {
  return deadline_ns && monotonic_ns() >= *deadline_ns;
}

}  // namespace

termios raw_settings(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // A line feed the renderer sends is one row down, not a new line (RenderOptions).
  raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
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
  if (tcsetattr(fd_, TCSANOW, &raw_) != 0) throw_errno("tcsetattr");
}

RawMode::~RawMode() { suspend(); }

void RawMode::suspend() const { tcsetattr(fd_, TCSANOW, &original_); }

void RawMode::reapply() const { tcsetattr(fd_, TCSANOW, &raw_); }

bool translates_newlines(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  const auto both = static_cast<tcflag_t>(OPOST | ONLCR);
  return (settings.c_oflag & both) == both;
}

std::optional<WindowSize> window_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return std::nullopt;
  return WindowSize{size.ws_col, size.ws_row};
}

Output::Output(int fd) : fd_(reopen_non_blocking(fd)), own_(fd_ >= 0) {
  if (own_) return;
  fd_ = fd;
  shared_flags_ = fcntl(fd_, F_GETFL);
  if (shared_flags_ < 0 || fcntl(fd_, F_SETFL, shared_flags_ | O_NONBLOCK) != 0) {
    throw_errno("fcntl");
  }
  shared_out_fd = fd_;
  shared_out_flags = shared_flags_;
}

Output::~Output() {
  if (own_) {
    close(fd_);
    return;
  }
  shared_out_fd = -1;
  fcntl(fd_, F_SETFL, shared_flags_);
}

SignalWatch::SignalWatch(int tty_fd, const termios& restore, int out_fd) {
  if (watch_active) throw std::logic_error("only one SignalWatch at a time");
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) throw_errno("pipe2");
  wake_read_fd_ = fds[0];
  wake_write_fd = fds[1];
  break_signal.store(false);
  resize_signal.store(false);
  stop_signal.store(false);
  continue_signal.store(false);
  cut_output.store(false);
  restore_length.store(0);
  restore_tty_fd = tty_fd;
  restore_out_fd = out_fd;
  restore_settings = restore;
  watch_active = true;
  const int fatal_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  try {
    for (const int s : break_signals) install(s, on_break, 0);
    install(SIGWINCH, on_resize, 0);
    install(SIGTSTP, on_stop, 0);
    install(SIGCONT, on_continue, 0);
    install(SIGPIPE, SIG_IGN, 0);
    for (const int s : fatal_signals) install(s, on_fatal, fatal_flags);
    // A real-time signal a debugger or valgrind keeps for itself is left to it.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) try_install(s, on_fatal, fatal_flags);
  } catch (...) {
    put_back_actions();
    close(fds[0]);
    close(fds[1]);
    wake_write_fd = -1;
    restore_tty_fd = -1;
    restore_out_fd = -1;
    watch_active = false;
    throw;
  }
}

SignalWatch::~SignalWatch() {
  put_back_actions();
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

bool SignalWatch::pending() const {
  return break_signal.load() || resize_signal.load() || stop_signal.load() ||
         continue_signal.load();
}
bool SignalWatch::break_pending() const { return break_signal.load(); }
bool SignalWatch::stop_pending() const { return stop_signal.load(); }
bool SignalWatch::take_break() const { return break_signal.exchange(false); }
bool SignalWatch::take_resize() const { return resize_signal.exchange(false); }
bool SignalWatch::take_stop() const { return stop_signal.exchange(false); }
bool SignalWatch::take_continue() const { return continue_signal.exchange(false); }

// A handler sees either no bytes or whole ones: the length is cleared before they change.
void SignalWatch::set_restore_bytes(std::string_view bytes) const {
  const std::size_t length = std::min(bytes.size(), restore_capacity);
  restore_length.store(0);
  std::copy_n(bytes.data(), length, restore_bytes.data() + 1);
  restore_length.store(length);
}

WriteResult write_all(int fd, std::string_view bytes, int wake_fd,
                      const std::function<bool()>& interrupted,
                      std::optional<std::int64_t> deadline_ns) {
  WriteResult result;
  while (result.written < bytes.size()) {
    const std::string_view rest = bytes.substr(result.written);
    const ssize_t written = write(fd, rest.data(), rest.size());
    if (written > 0) {
      result.written += static_cast<std::size_t>(written);
      cut_output.store(result.written < bytes.size());
      continue;
    }
    if (written < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      result.end = WriteEnd::lost;  // EIO once the terminal hung up, EPIPE, ...
      return result;
    }
    if (interrupted && interrupted()) {
      result.end = WriteEnd::interrupted;
      return result;
    }
    if (past(deadline_ns)) {
      result.end = WriteEnd::timed_out;
      return result;
    }
    std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}}};
    timespec timeout{};
    if (deadline_ns) {
      const std::int64_t left_ns = std::max<std::int64_t>(0, *deadline_ns - monotonic_ns());
      timeout.tv_sec = static_cast<time_t>(left_ns / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left_ns % 1'000'000'000);
    }
    const nfds_t count = wake_fd >= 0 ? 2 : 1;
    if (ppoll(fds.data(), count, deadline_ns ? &timeout : nullptr, nullptr) > 0) {
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLOUT) == 0) {
        result.end = WriteEnd::lost;
        return result;
      }
      if (count == 2 && fds[1].revents != 0) {
        // The signal's flag stays set for whoever takes it; the pipe must not keep poll awake.
        std::array<char, 64> drained{};
        while (read(wake_fd, drained.data(), drained.size()) > 0) {
        }
      }
    }
  }
  cut_output.store(false);
  return result;
}

bool output_cut() { return cut_output.load(); }

void drop_unread_output(int fd) { tcflush(fd, TCOFLUSH); }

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
