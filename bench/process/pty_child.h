#pragma once
// A program run on a pseudo-terminal of 80x25 with TERM=xterm-256color, as a reader would
// run it: keys written to it, its output drained (and timed) by a thread.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gq::bench {

using Clock = std::chrono::steady_clock;

class PtyChild {
 public:
  // Starts argv[0] with these arguments; the clock for first_output() starts just before.
  explicit PtyChild(const std::vector<std::string>& argv);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  // When the first output byte arrived; empty while none has.
  std::optional<Clock::time_point> first_output();
  // Waits for output to come after the call and then stop for `quiet` (or for `limit`).
  void wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
  std::uint64_t output_bytes() const { return output_bytes_.load(); }
  // When each read of the output returned, from the start; a frame is one write, so one read
  // unless the reader fell behind.
  std::vector<Clock::time_point> output_times();

  void send(std::string_view bytes) const;
  // Waits for the program to end; its exit status, or empty after `limit` (it is then killed).
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  void drain();

  pid_t pid_ = -1;
  int master_fd_ = -1;
  Clock::time_point started_{};
  std::mutex mutex_;
  std::optional<Clock::time_point> first_output_;
  Clock::time_point last_output_{};
  std::vector<Clock::time_point> output_times_;
  std::atomic<std::uint64_t> output_bytes_{0};
  std::atomic<bool> exited_{false};
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
};

}  // namespace gq::bench
