// The real binary in real kitty under a private X server: kitty answers the start-up query
// for the progressive keyboard protocol's flags, the magazine pushes "disambiguate escape
// codes", Escape (which kitty then sends as CSI 27 u) ends it at once, and the flags are
// popped again. kitty's own record of what the program wrote (--dump-bytes) shows both.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console/vt/terminal_settings.h"
#include "x_session.h"

namespace gq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds for reaching a state, not timing claims: only a failing test waits this long.
constexpr auto start_limit = 20s;
constexpr auto step_limit = 5s;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class KittySession {
 public:
  KittySession() : x_(1024, 640) {
    std::string name = (std::filesystem::temp_directory_path() / "gq-kitty-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = name;
  }
  ~KittySession() {
    kitty_.kill_all();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  KittySession(const KittySession&) = delete;
  KittySession& operator=(const KittySession&) = delete;

  // Empty, or what went wrong.
  std::string start() {
    if (!x_.started()) return x_.error();
    // No configuration of the machine's or the user's; no GPU under Xvfb, so Mesa's software
    // renderer.
    // kitty echoes what it parses to its standard output while it records the bytes.
    const std::vector<std::string> command = {"sh",
                                              "-c",
                                              "exec \"$@\" >/dev/null 2>&1",
                                              "sh",
                                              "kitty",
                                              "--config",
                                              "NONE",
                                              "-o",
                                              "update_check_interval=0",
                                              "-o",
                                              "remember_window_size=no",
                                              "-o",
                                              "initial_window_width=80c",
                                              "-o",
                                              "initial_window_height=25c",
                                              "--dump-bytes",
                                              dir_ + "/bytes",
                                              GQ_SOURCE_DIR "/tests/terminals/run-in-terminal",
                                              dir_,
                                              GQ_BINARY_DIR "/glimmerquarter"};
    kitty_ = Process(command,
                     x_.environment({"HOME=" + dir_, "LANG=C.UTF-8", "SHELL=/bin/sh",
                                     "LIBGL_ALWAYS_SOFTWARE=1", "KITTY_CONFIG_DIRECTORY=" + dir_}));
    if (!kitty_.started()) return "could not start kitty";
    const std::optional<WindowArea> window = x_.await_window(400, 300, start_limit);
    if (!window) return "kitty opened no window";
    x_.focus(*window);
    const auto deadline = Clock::now() + start_limit;
    while (pid() <= 0) {
      if (Clock::now() > deadline) return "the program did not start in kitty";
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }

  pid_t pid() const {
    const std::string text = read_text(dir_ + "/pid");
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
  }

  // Blocked in ppoll; without a timeout, it waits for a key and not for an animation's step
  // (the intro dances while it waits).
  bool waits(bool for_a_key) const {
    std::istringstream call(read_text("/proc/" + std::to_string(pid()) + "/syscall"));
    long number = -1;
    std::string fds, count, timeout;
    if (!(call >> number >> fds >> count >> timeout) || number != SYS_ppoll) return false;
    return !for_a_key || timeout == "0x0";
  }

  bool await_waiting(bool for_a_key) const {
    const auto deadline = Clock::now() + step_limit;
    while (!waits(for_a_key)) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  bool press(const std::string& keysym) const { return x_.press(keysym); }

  std::optional<int> await_exit() const {
    const auto deadline = Clock::now() + step_limit;
    while (read_text(dir_ + "/exit-status").empty()) {
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::stoi(read_text(dir_ + "/exit-status"));
  }

  // What the programs in the window wrote, as kitty received it.
  std::string bytes() const { return read_text(dir_ + "/bytes"); }

 private:
  XServer x_;
  std::string dir_;
  Process kitty_;
};

TEST(KittyKeyboard, EscapeEndsTheMagazineAndTheFlagsItPushedArePopped) {
  std::string missing;
  if (!programs_installed({"Xvfb", "xdotool", "xwininfo", "kitty"}, missing)) {
    GTEST_SKIP() << "not installed: " << missing << " (tools/install-deps test installs them)";
  }
  KittySession kitty;
  const std::string error = kitty.start();
  if (error == "kitty opened no window") GTEST_SKIP() << "kitty cannot open a window here";
  ASSERT_EQ(error, "");
  ASSERT_TRUE(kitty.await_waiting(false)) << "the intro never started";
  ASSERT_TRUE(kitty.press("space"));
  ASSERT_TRUE(kitty.await_waiting(true)) << "the main menu never waited for a key";
  ASSERT_TRUE(kitty.press("Escape"));
  const std::optional<int> status = kitty.await_exit();
  ASSERT_TRUE(status.has_value()) << "Escape did not end the magazine";
  EXPECT_EQ(*status, 0);

  // kitty may write its record a little after the program's end.
  std::string out;
  const auto deadline = Clock::now() + step_limit;
  do {
    out = kitty.bytes();
    if (out.rfind(keyboard_flags_pop) != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < deadline);
  const std::size_t pushed = out.find(keyboard_flags_push);
  ASSERT_NE(pushed, std::string::npos) << "kitty answered the flags query, yet nothing was pushed";
  EXPECT_EQ(out.find(keyboard_flags_push, pushed + 1), std::string::npos) << "pushed twice";
  const std::size_t popped = out.rfind(keyboard_flags_pop);
  ASSERT_NE(popped, std::string::npos) << "the flags were left pushed";
  EXPECT_GT(popped, pushed);
}

}  // namespace
}  // namespace gq::test
