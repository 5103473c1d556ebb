// A terminal that reads slowly, a descriptor that refuses to block, and signals that cut
// writes short: every byte the renderer produced arrives, once and in order.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include "console/terminal/terminal_device.h"

namespace gq {
namespace {

using namespace std::chrono_literals;

// What a pseudo-terminal holds before a write has to wait (Linux: about 20 KB).
constexpr std::size_t pty_capacity_bytes = 20 * 1024;

// Reads the terminal's side in pieces of 1-61 bytes with a pause now and then, so the
// device's writes fill the buffer, block or fail with EAGAIN, and come back short.
class SlowReader {
 public:
  explicit SlowReader(int master) : master_(master), thread_([this] { run(); }) {}
  ~SlowReader() { stop(); }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  // Reads until `bytes` have come and nothing more follows for a while.
  std::string take(std::size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (received_size() < bytes && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // anything duplicated would arrive now
    stop();
    return received_;
  }

 private:
  void run() {
    std::mt19937 random(7);
    std::array<char, 61> buffer{};
    for (int reads = 0; !stop_; ++reads) {
      if (reads % 199 == 0) std::this_thread::sleep_for(1ms);
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 5) <= 0) continue;
      const auto piece = static_cast<std::size_t>(1 + random() % buffer.size());
      const ssize_t got = read(master_, buffer.data(), piece);
      if (got > 0) {
        received_.append(buffer.data(), static_cast<std::size_t>(got));
        size_ = received_.size();
      }
    }
  }
  std::size_t received_size() const { return size_; }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  int master_ = -1;
  std::string received_;
  std::atomic<std::size_t> size_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::atomic<int> interruptions{0};
extern "C" void count_interruption(int) { interruptions.fetch_add(1); }

// SIGUSR1 at the device's thread every 50 us, from a handler installed without SA_RESTART:
// blocked writes and polls return early with EINTR or a short count.
class Interrupter {
 public:
  Interrupter() : target_(pthread_self()) {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &saved_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(50us);
      }
    });
  }
  ~Interrupter() {
    stop_ = true;
    thread_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
  }
  Interrupter(const Interrupter&) = delete;
  Interrupter& operator=(const Interrupter&) = delete;

 private:
  pthread_t target_;
  struct sigaction saved_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Frames whose every cell changes to a random glyph and colour, with now and then the same
// frame again or only a cursor move: in 24-bit colour each costs well over the pty's buffer.
std::vector<Frame> noisy_frames(int count) {
  std::mt19937 random(2026);
  std::vector<Frame> frames;
  Frame frame;
  for (int i = 0; i < count; ++i) {
    if (i % 5 != 3) {
      for (std::uint8_t& byte : frame.cells) byte = static_cast<std::uint8_t>(random());
    }
    frame.cursor = Cursor{static_cast<int>(1 + random() % 80), static_cast<int>(1 + random() % 25)};
    frames.push_back(frame);
  }
  return frames;
}

TEST(TerminalDeviceOutput, ASlowTerminalGetsEveryByteOnceThroughShortWritesEintrAndEagain) {
  struct Case {
    std::string name;
    bool non_blocking;  // the output descriptor fails with EAGAIN instead of blocking
    bool interrupted;
  };
  const std::vector<Case> cases = {
      {"blocking", false, false},
      {"blocking, interrupted", false, true},
      {"non-blocking", true, false},
      {"non-blocking, interrupted", true, true},
  };
  const std::vector<Frame> frames = noisy_frames(12);
  TerminalOptions options;
  options.render.colour_mode = ColourMode::truecolor;
  options.render.repeat_and_erase = true;

  // What the renderer makes of the frames, from a fresh 80x25 terminal (the pty's size, which
  // the device reads) to the restore; the device asks for bracketed pastes with its first write.
  Renderer renderer(options.render);
  renderer.set_terminal_size(80, 25);
  std::string expected(bracket_pastes);
  std::size_t largest_frame = 0;
  for (const Frame& frame : frames) {
    const std::string bytes = renderer.render(frame);
    largest_frame = std::max(largest_frame, bytes.size());
    expected += bytes;
  }
  expected += close_frame;
  expected += restore_sequence;
  ASSERT_GT(largest_frame, pty_capacity_bytes) << "a frame must not fit the pty's buffer";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // O_NONBLOCK belongs to an open file description: a second open of the slave gets its own.
    const int output = c.non_blocking ? open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK) : slave;
    ASSERT_GE(output, 0);
    interruptions = 0;
    SlowReader reader(master);
    {
      TerminalDevice device(slave, output, options);
      {
        std::optional<Interrupter> interrupter;
        if (c.interrupted) interrupter.emplace();
        for (const Frame& frame : frames) {
          device.present(frame);
          device.wait_ms(0);
        }
      }
      device.finish(frames.back());
    }
    const std::string received = reader.take(expected.size());
    if (c.interrupted) {
      EXPECT_GT(interruptions.load(), 0);
    }
    ASSERT_EQ(received.size(), expected.size()) << "bytes lost (or duplicated if negative): "
                                                << static_cast<long>(expected.size() - received.size());
    const auto [mismatch, unused] = std::mismatch(received.begin(), received.end(), expected.begin());
    EXPECT_TRUE(mismatch == received.end()) << "first difference at byte " << (mismatch - received.begin());
    if (output != slave) close(output);
    close(slave);
    close(master);
  }
}

}  // namespace
}  // namespace gq
