/*
 * Forks a child onto a new pseudo-terminal and reads the master side on one thread until the child
 * closes its terminal or the object goes away. That thread stamps each successful read and stores
 * the stamps under mutex_, where wait_quiet() and the queries find them. exited_ records that
 * wait_exit() has reaped the child; otherwise the destructor kills and reaps it, then joins the
 * reader before closing the descriptor it polls.
 */
#include "pty_child.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace gq::bench {

PtyChild::PtyChild(const std::vector<std::string>& argv) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  // The pointers borrow from argv, and execvp needs the null at the end.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  started_ = Clock::now();
  pid_ = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
  if (pid_ == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    unsetenv("TMUX");
    unsetenv("XTERM_VERSION");
    execvp(args[0], args.data());
    // Reached only if execvp fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  last_output_ = started_;
  drainer_ = std::thread([this] { drain(); });
}

PtyChild::~PtyChild() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
  stopping_ = true;
  drainer_.join();
  ::close(master_fd_);
}

std::optional<Clock::time_point> PtyChild::first_output() {
  const std::lock_guard lock(mutex_);
  return first_output_;
}

std::vector<Clock::time_point> PtyChild::output_times() {
  const std::lock_guard lock(mutex_);
  return output_times_;
}

void PtyChild::wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const Clock::time_point since = Clock::now();
  const Clock::time_point end = since + limit;
  while (Clock::now() < end) {
    {
      const std::lock_guard lock(mutex_);
      // Output from before the call does not count: with quiet at 100 ms, a last read 30 ms in
      // returns at about 130 ms.
      if (last_output_ >= since && Clock::now() - last_output_ >= quiet) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PtyChild::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write to the program's terminal");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<int> PtyChild::wait_exit(std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      exited_ = true;
      // A death by signal follows the shell's form: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

void PtyChild::drain() {
  char buffer[1 << 16];
  while (!stopping_) {
    pollfd fd{master_fd_, POLLIN, 0};
    // The 50 ms timeout lets a silent child's reader notice stopping_.
    if (::poll(&fd, 1, 50) <= 0) continue;
    const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EIO: the program closed its terminal
    const Clock::time_point now = Clock::now();
    output_bytes_ += static_cast<std::uint64_t>(n);
    const std::lock_guard lock(mutex_);
    if (!first_output_) first_output_ = now;
    last_output_ = now;
    output_times_.push_back(now);
  }
}

}  // namespace gq::bench
