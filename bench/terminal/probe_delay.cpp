// How long the first frame waits for the terminal's answers: the real binary on a
// pseudo-terminal that answers like xterm at once, or answers nothing at all. Prints, for
// each, the time from the end of the start-up queries to the start of the first frame.
// usage: probe_delay BINARY [RUNS]

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string xterm_answers = [] {
  std::string bytes = "\033[1;2R\033P>|XTerm(379)\033\\\033[?2026;0$y\033P1$r2 q\033\\";
  for (int colour = 0; colour < 16; ++colour)
    bytes += "\033]4;" + std::to_string(colour) + ";rgb:cdcd/0000/0000\a";
  return bytes + "\033[>41;379;0c\033[?64;1;2;6;9;15;16;17;18;21;22;28c";
}();

// Microseconds from the queries' fence to the first synchronized update; -1 on failure.
double one_run(const char* binary, bool answers) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    unsetenv("COLORTERM");
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  std::optional<Clock::time_point> fenced;
  double result = -1;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[65536];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    const auto now = Clock::now();
    seen.append(buffer, static_cast<std::size_t>(got));
    if (!fenced && seen.find("\033[c") != std::string::npos) {
      fenced = now;
      if (answers && write(master, xterm_answers.data(), xterm_answers.size()) < 0) break;
    }
    if (fenced && seen.find("\033[?2026h") != std::string::npos) {
      result = std::chrono::duration<double, std::micro>(now - *fenced).count();
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return result;
}

void report(const char* binary, bool answers, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double t = one_run(binary, answers);
    if (t >= 0) times.push_back(t);
  }
  if (times.empty()) {
    std::printf("%-22s no first frame\n", answers ? "answering like xterm" : "silent");
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-22s median %7.2f ms  max %7.2f ms  (%zu runs)\n",
              answers ? "answering like xterm" : "silent", times[times.size() / 2] / 1000,
              times.back() / 1000, times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BINARY [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  std::printf("first frame after the start-up queries:\n");
  report(argv[1], true, runs);
  report(argv[1], false, runs);
  return 0;
}
