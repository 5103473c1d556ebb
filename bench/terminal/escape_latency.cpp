// How long Escape takes: from the write of its bytes to the end of the program, which Escape
// in the main menu brings about. On a pseudo-terminal that plays a classic terminal (the lone
// ESC waits out the decoder's gap), on one that plays a terminal with the progressive keyboard
// protocol (it answers the flags query; Escape comes as CSI 27 u), in tmux (send-keys, with
// Ctrl+\, which ends the program at once, as the yardstick for tmux's own delay) and in real
// kitty under Xvfb (keys by xdotool).
//
//   escape_latency [benchmark options]
//   escape_latency --stamp FILE PROGRAM...   (internal: runs PROGRAM, then writes the time)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace gq {
namespace {

using namespace std::chrono_literals;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

const std::string& program_path() {
  static const std::string path = GQ_BINARY_DIR "/glimmerquarter";
  return path;
}

// True while the process is blocked in ppoll with no timeout (its third argument, in
// /proc's list of the call's number and arguments): waiting for a key, not in an animation.
bool waits_without_timeout(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fds;
  std::string count;
  std::string timeout;
  if (!(in >> number >> fds >> count >> timeout)) return false;
  return number == SYS_ppoll && timeout == "0x0";
}

// Until the program has sat waiting for a key for `settle` without a break.
bool wait_waiting_for_key(pid_t pid, std::chrono::milliseconds settle,
                          const std::function<void()>& pump) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    pump();
    if (!waits_without_timeout(pid)) since = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - since >= settle) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The program on a pseudo-terminal of 80x25 that answers its start-up queries as a terminal
// with or without the keyboard protocol would.
class FakeTerminal {
 public:
  explicit FakeTerminal(bool keyboard_protocol) : protocol_(keyboard_protocol) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      unsetenv("TMUX");
      unsetenv("COLORTERM");
      execl(program_path().c_str(), program_path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) throw std::runtime_error("pidfd_open");
  }
  ~FakeTerminal() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(pidfd_);
    close(master_);
  }
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  pid_t pid() const { return pid_; }

  // Reads what the program wrote and answers the queries in it: the keyboard flags (only with
  // the protocol) and the primary device attributes, which every terminal answers.
  void pump() {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) return;
      const ssize_t got = read(master_, buffer.data(), buffer.size());
      if (got <= 0) return;
      seen_.append(buffer.data(), static_cast<std::size_t>(got));
      answer("\033[?u", protocol_ ? "\033[?0u" : "");
      answer("\033[c", "\033[?62;c");
      if (seen_.size() > 64) seen_.erase(0, seen_.size() - 64);
    }
  }

  void type(std::string_view bytes) const {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write to the program's terminal");
    }
  }

  // Until the program ends (reading its output meanwhile); when it did, or empty.
  std::optional<std::int64_t> wait_end() {
    const std::int64_t limit = monotonic_ns() + 10'000'000'000LL;
    while (monotonic_ns() < limit) {
      std::array<pollfd, 2> fds{{{pidfd_, POLLIN, 0}, {master_, POLLIN, 0}}};
      if (poll(fds.data(), fds.size(), 100) < 0) continue;
      if (fds[0].revents != 0) {
        const std::int64_t at = monotonic_ns();
        waitpid(pid_, nullptr, 0);
        ended_ = true;
        return at;
      }
      if (fds[1].revents != 0) pump();
    }
    return std::nullopt;
  }

 private:
  void answer(std::string_view query, std::string_view reply) {
    for (std::size_t at = seen_.find(query); at != std::string::npos; at = seen_.find(query)) {
      seen_.erase(0, at + query.size());
      if (!reply.empty()) type(reply);
    }
  }

  bool protocol_;
  pid_t pid_ = -1;
  int master_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  std::string seen_;
};

// Each iteration: a fresh program, past the intro to the main menu, then Escape.
void escape_on_a_pty(benchmark::State& state, bool protocol, std::string_view escape) {
  for (auto _ : state) {
    FakeTerminal terminal(protocol);
    std::this_thread::sleep_for(200ms);
    terminal.pump();
    terminal.type(" ");
    if (!wait_waiting_for_key(terminal.pid(), 50ms, [&] { terminal.pump(); })) {
      state.SkipWithError("the program did not wait for a key");
      return;
    }
    const std::int64_t sent = monotonic_ns();
    terminal.type(escape);
    const std::optional<std::int64_t> ended = terminal.wait_end();
    if (!ended) {
      state.SkipWithError("Escape did not end the program");
      return;
    }
    state.SetIterationTime(static_cast<double>(*ended - sent) / 1e9);
  }
}

void BM_EscapeOnAClassicTerminal(benchmark::State& state) { escape_on_a_pty(state, false, "\033"); }
BENCHMARK(BM_EscapeOnAClassicTerminal)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

void BM_EscapeWithTheKeyboardProtocol(benchmark::State& state) {
  escape_on_a_pty(state, true, "\033[27u");
}
BENCHMARK(BM_EscapeWithTheKeyboardProtocol)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// A command run to its end: its exit code, or -1.
int run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string self_path() {
  std::array<char, 4096> path{};
  const ssize_t size = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return size > 0 ? std::string(path.data(), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text) || text.empty()) return std::nullopt;
  return text;
}

// One tmux server for the run; each iteration a window running the program under --stamp,
// which writes the program's pid first and the time it ended last.
void key_in_tmux(benchmark::State& state, const std::string& key) {
  if (run({"sh", "-c", "tmux -V > /dev/null"}) != 0) {
    state.SkipWithError("tmux is not installed");
    return;
  }
  char dir_template[] = "/tmp/gq-escape-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) throw std::runtime_error("mkdtemp");
  const std::string socket = std::string("gq-escape-") + std::to_string(getpid());
  run({"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s",
       "bench", "sleep 600"});
  int window = 0;
  for (auto _ : state) {
    const std::string stamp = std::string(dir) + "/" + std::to_string(++window);
    const std::string target = "bench:" + std::to_string(window);
    run({"tmux", "-L", socket, "new-window", "-d", "-t", target,
         self_path() + " --stamp " + stamp + " " + program_path()});
    std::optional<std::string> pid_text;
    for (int i = 0; i < 5000 && !(pid_text = read_file(stamp + ".pid")); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    if (!pid_text) {
      state.SkipWithError("the program did not start in tmux");
      break;
    }
    const pid_t pid = std::stoi(*pid_text);
    std::this_thread::sleep_for(200ms);
    run({"tmux", "-L", socket, "send-keys", "-t", target, "Space"});
    if (!wait_waiting_for_key(pid, 50ms, [] {})) {
      state.SkipWithError("the program did not wait for a key");
      break;
    }
    const std::int64_t sent = monotonic_ns();
    run({"tmux", "-L", socket, "send-keys", "-t", target, key});
    std::optional<std::string> ended;
    for (int i = 0; i < 100000 && !(ended = read_file(stamp)); ++i) {
      std::this_thread::sleep_for(50us);
    }
    if (!ended) {
      state.SkipWithError("the key did not end the program");
      break;
    }
    state.SetIterationTime(static_cast<double>(std::stoll(*ended) - sent) / 1e9);
  }
  run({"tmux", "-L", socket, "kill-server"});
  std::filesystem::remove_all(dir);
}

void BM_EscapeInTmux(benchmark::State& state) { key_in_tmux(state, "Escape"); }
BENCHMARK(BM_EscapeInTmux)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_CtrlBackslashInTmux(benchmark::State& state) { key_in_tmux(state, "C-\\"); }
BENCHMARK(BM_CtrlBackslashInTmux)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Bytes the process has read so far (/proc's rchar), its terminal's input among them.
std::uint64_t bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return 0;
}

// A private X server on a display number it picks itself; DISPLAY is set for what this
// process starts from then on.
class XServer {
 public:
  XServer() {
    std::array<int, 2> fds{};
    if (pipe(fds.data()) != 0) return;
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x700x24",
                  "-nolisten", "tcp"});
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    std::array<char, 16> number{};
    if (pid_ > 0 && poll(&ready, 1, 10000) == 1) {
      const ssize_t got = read(fds[0], number.data(), number.size() - 1);
      if (got > 0) display_ = ":" + std::string(number.data(), static_cast<std::size_t>(got - 1));
    }
    close(fds[0]);
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool started() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::optional<std::string> command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
    out += buffer.data();
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// kitty with the program in it (kitty answers the flags query, so they are pushed); keys by
// xdotool through the X server, as a keyboard's arrive. The time counts from xdotool's start,
// so it includes that process starting up and the X server passing the key on.
void key_in_kitty(benchmark::State& state, const std::string& keysym) {
  if (run({"sh", "-c", "command -v Xvfb && command -v kitty && command -v xdotool"}) != 0) {
    state.SkipWithError("Xvfb, kitty or xdotool is not installed");
    return;
  }
  XServer x;
  if (!x.started()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  char dir_template[] = "/tmp/gq-escape-kitty-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) throw std::runtime_error("mkdtemp");
  int run_number = 0;
  for (auto _ : state) {
    const std::string stamp = std::string(dir) + "/" + std::to_string(++run_number);
    const pid_t kitty = spawn({"env",
                               "LIBGL_ALWAYS_SOFTWARE=1",
                               "HOME=" + std::string(dir),
                               "sh",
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
                               self_path(),
                               "--stamp",
                               stamp,
                               program_path()});
    std::optional<std::string> pid_text;
    for (int i = 0; i < 20000 && !(pid_text = read_file(stamp + ".pid")); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    std::optional<std::string> window;
    for (int i = 0; i < 500 && pid_text && !window; ++i) {
      window = command_output("xdotool search --class kitty | tail -1");
      if (window && window->empty()) window.reset();
      if (!window) std::this_thread::sleep_for(20ms);
    }
    if (!pid_text || !window) {
      state.SkipWithError("kitty did not start the program or opened no window");
      kill(kitty, SIGKILL);
      waitpid(kitty, nullptr, 0);
      break;
    }
    window->pop_back();  // the line end
    run({"sh", "-c",
         "eval $(xdotool getwindowgeometry --shell " + *window + ") && xdotool mousemove " +
             "$((X + 20)) $((Y + 20)) && xdotool windowfocus --sync " + *window});
    const pid_t pid = std::stoi(*pid_text);
    std::this_thread::sleep_for(300ms);
    // Until the program has read the space: a key sent before the window has the keyboard
    // goes nowhere.
    const std::uint64_t read_before = bytes_read(pid);
    for (int i = 0; i < 50 && bytes_read(pid) == read_before; ++i) {
      run({"xdotool", "key", "space"});
      std::this_thread::sleep_for(100ms);
    }
    if (!wait_waiting_for_key(pid, 50ms, [] {})) {
      state.SkipWithError("the program did not wait for a key");
      kill(kitty, SIGKILL);
      waitpid(kitty, nullptr, 0);
      break;
    }
    const std::int64_t sent = monotonic_ns();
    const pid_t typing = spawn({"xdotool", "key", keysym});
    std::optional<std::string> ended;
    for (int i = 0; i < 100000 && !(ended = read_file(stamp)); ++i) {
      std::this_thread::sleep_for(50us);
    }
    waitpid(typing, nullptr, 0);
    if (!ended) {
      state.SkipWithError("the key did not end the program");
      kill(kitty, SIGKILL);
      waitpid(kitty, nullptr, 0);
      break;
    }
    state.SetIterationTime(static_cast<double>(std::stoll(*ended) - sent) / 1e9);
    waitpid(kitty, nullptr, 0);  // kitty closes once the program in it has ended
  }
  std::filesystem::remove_all(dir);
}

void BM_EscapeInKitty(benchmark::State& state) { key_in_kitty(state, "Escape"); }
BENCHMARK(BM_EscapeInKitty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// --stamp FILE PROGRAM: the pid to FILE.pid, PROGRAM run on this terminal, then the time it
// ended (CLOCK_MONOTONIC, ns) to FILE. Written to a temporary name first, so a reader never
// sees half a number.
int stamp_main(const std::string& file, char** program) {
  // Ctrl+\ signals the terminal's whole foreground group, this process too.
  signal(SIGQUIT, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGQUIT, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execv(program[0], program);
    _exit(127);
  }
  std::ofstream(file + ".pid.tmp") << pid << '\n';
  std::rename((file + ".pid.tmp").c_str(), (file + ".pid").c_str());
  waitpid(pid, nullptr, 0);
  const std::int64_t ended = monotonic_ns();
  std::ofstream(file + ".tmp") << ended << '\n';
  std::rename((file + ".tmp").c_str(), file.c_str());
  return 0;
}

}  // namespace
}  // namespace gq

int main(int argc, char** argv) {
  if (argc >= 4 && std::string_view(argv[1]) == "--stamp") return gq::stamp_main(argv[2], argv + 3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
