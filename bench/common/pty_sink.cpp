/*
 * Opens a pseudo-terminal and counts, on a thread of its own, the bytes that reach its master
 * side, split into frames. Bytes and frame marks go in through the slave side; drain() reads them,
 * closes a frame at each marker and wakes take_frames(), which waits until the marks written have
 * come through. The mutex guards the counts and frame lists that both sides touch.
 */
#include "pty_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace gq::bench {
namespace {

constexpr unsigned char frame_marker = 0xFF;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtySink::PtySink(bool keep_bytes) : keep_bytes_(keep_bytes) {
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master_fd_, &slave_fd_, nullptr, &raw, &size) != 0) fail("openpty");
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) fail("eventfd");
  // Started last, because drain() copies both descriptors into its poll set as it begins.
  drainer_ = std::thread([this] { drain(); });
}

PtySink::~PtySink() {
  const std::uint64_t one = 1;
  // Nothing reads the eventfd, so it stays readable and each later poll in drain() still reports
  // the stop.
  if (::write(stop_fd_, &one, sizeof one) != sizeof one) std::terminate();
  // Join before closing, since the thread polls and reads these descriptors until it returns.
  drainer_.join();
  ::close(stop_fd_);
  ::close(slave_fd_);
  ::close(master_fd_);
}

void PtySink::write_all(const char* bytes, std::size_t size) const {
  while (size > 0) {
    const ssize_t written = ::write(slave_fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write to the pseudo-terminal");
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PtySink::mark_frame() {
  // The drainer may close this frame before frames_marked_ goes up, which is why take_frames()
  // compares with >=.
  write_all(reinterpret_cast<const char*>(&frame_marker), 1);
  const std::lock_guard lock(mutex_);
  ++frames_marked_;
}

std::vector<std::size_t> PtySink::take_frames() {
  std::unique_lock lock(mutex_);
  frames_read_.wait(lock, [this] { return frame_bytes_.size() >= frames_marked_; });
  // The mark count and the frame list restart together under the lock, or the next wait would
  // count old marks.
  frames_marked_ = 0;
  taken_bytes_ = std::exchange(frame_contents_, {});
  return std::exchange(frame_bytes_, {});
}

std::uint64_t PtySink::total_bytes() {
  const std::lock_guard lock(mutex_);
  return total_bytes_;
}

void PtySink::drain() {
  std::vector<unsigned char> buffer(1 << 16);
  pollfd fds[2] = {{master_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::terminate();
    }
    // Stop only once everything written has been read: the master may still hold bytes.
    const ssize_t got =
        (fds[0].revents & POLLIN) != 0 ? ::read(master_fd_, buffer.data(), buffer.size()) : 0;
    if (got <= 0) {
      if ((fds[1].revents & POLLIN) != 0) return;
      if (got < 0 && errno != EINTR && errno != EAGAIN) return;
      continue;
    }
    const std::lock_guard lock(mutex_);
    for (ssize_t i = 0; i < got; ++i) {
      // A chunk of a, b, 0xFF, c closes a frame of 2 bytes and carries a count of 1 into the next
      // read.
      if (buffer[static_cast<std::size_t>(i)] == frame_marker) {
        frame_bytes_.push_back(current_frame_bytes_);
        current_frame_bytes_ = 0;
        if (keep_bytes_) frame_contents_.push_back(std::exchange(current_bytes_, {}));
      } else {
        ++current_frame_bytes_;
        if (keep_bytes_)
          current_bytes_.push_back(static_cast<char>(buffer[static_cast<std::size_t>(i)]));
        ++total_bytes_;
      }
    }
    frames_read_.notify_all();
  }
}

}  // namespace gq::bench
