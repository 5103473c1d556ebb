// Whole-process figures for the real binary on a pseudo-terminal, printed as table lines:
// start-up to the first frame, peak RSS over the tour (/usr/bin/time), binary size, wake-ups
// while idle in the main menu (/proc, perf stat, strace), and the animations' timing on the
// real terminal device.
//
//   process_probe BINARY [--idle-seconds N] [--startup-runs N]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pty_child.h"
#include "tour.h"

namespace gq::bench {
namespace {

using namespace std::chrono_literals;

// Sets both how long intro_period lets the intro run and how many periods it keeps at most.
constexpr int intro_frames_timed = 100;
constexpr int separator_openings_timed = 20;
constexpr int separator_steps = 80;

// A lone ESC is only the Escape key after the decoder's quiet gap (at most 50 ms).
constexpr auto after_escape = 80ms;

struct Stats {
  double median = 0;
  double max = 0;
  double mean = 0;
};

// Takes a copy because it sorts. With an even count the median is the upper of the two middle
// values: 20 runs give index 10, the 11th smallest. No values give all zeros, so callers can print
// the result without a check.
Stats stats_of(std::vector<double> values) {
  Stats s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  s.max = values.back();
  for (const double v : values) s.mean += v / static_cast<double>(values.size());
  return s;
}

// Makes a path but no file. The process id keeps two probes running at once apart, and the name
// keeps the files of one run apart.
std::string temp_file(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("gq-probe-") + std::to_string(getpid()) + "-" + name))
      .string();
}

// Streams to the end of the file instead of asking for its size first, since files under /proc
// report a size of 0. A file that cannot be opened reads as empty text.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The bytes xterm sends for the keys the tour presses (reference/term-keys.tsv).
std::string key_bytes(PcKey key) {
  if (key.character != 0) return std::string(1, static_cast<char>(key.character));  // Enter is \r
  switch (key.scan_code) {
    case scan_code::home:
      return "\033[H";
    case scan_code::up:
      return "\033[A";
    case scan_code::page_up:
      return "\033[5~";
    case scan_code::end:
      return "\033[F";
    case scan_code::down:
      return "\033[B";
    case scan_code::page_down:
      return "\033[6~";
    default:
      // Reaches main as an exception and ends the run, so a tour with a key missing from this
      // table is not measured with that key left out.
      throw std::logic_error("the tour presses a key the probe cannot type");
  }
}

// Without the pause after Escape, the next key's bytes could be taken together with it as one
// escape sequence.
void type(PtyChild& child, PcKey key) {
  child.send(key_bytes(key));
  if (key == keys::escape) std::this_thread::sleep_for(after_escape);
}

// Starts a new process for each run, so one run's state does not carry into the next. The break
// key ends the child as soon as its first output is timed, without walking through the menus.
void startup(const std::string& binary, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    PtyChild child({binary});
    while (!child.first_output()) std::this_thread::sleep_for(50us);
    ms.push_back(
        std::chrono::duration<double, std::milli>(*child.first_output() - child.started()).count());
    child.send("\x1c");  // Ctrl+\: the break key
    child.wait_exit(2s);
  }
  const Stats s = stats_of(ms);
  std::printf("  %-40s %.2f ms median of %d, max %.2f    (target < 5 ms)\n",
              "start-up to first frame (fork+exec)", s.median, runs, s.max);
}

// The child here is time, which runs the binary on the same terminal; -o keeps its figures out of
// the program's output. It writes them once the binary has ended, so wait_exit must come before
// the file is read.
void tour_rss(const std::string& binary) {
  const std::string out = temp_file("time");
  PtyChild child({"/usr/bin/time", "-f", "%M %U %S %e", "-o", out, binary});
  child.wait_quiet(100ms, 2s);
  for (const tour::TimedKey& key : tour::tour_script()) type(child, key.key);
  const std::optional<int> status = child.wait_exit(120s);
  long rss_kb = 0;
  double user_s = 0, system_s = 0, wall_s = 0;
  // The order must match the format given to time: peak resident KB, user, system and elapsed
  // seconds. User 0.05 and system 0.03 are printed as 80 ms of CPU. Values that cannot be read are
  // not taken from the file.
  std::istringstream(read_text(out)) >> rss_kb >> user_s >> system_s >> wall_s;
  std::filesystem::remove(out);
  std::printf("  %-40s %.2f MB (%ld KB), exit %d, CPU %.0f ms in %.1f s    (target < 4 MB)\n",
              "peak RSS over the tour (/usr/bin/time)", static_cast<double>(rss_kb) / 1024.0,
              rss_kb, status.value_or(-1), (user_s + system_s) * 1000.0, wall_s);
}

void binary_size(const std::string& binary) {
  const std::string stripped = temp_file("stripped");
  // With -o, strip writes its result to a new file and leaves the measured binary as it was.
  const std::string command = "strip -o '" + stripped + "' '" + binary + "' 2>/dev/null";
  const bool have_stripped = std::system(command.c_str()) == 0;
  const auto size_of = [](const std::string& path) {
    return static_cast<double>(std::filesystem::file_size(path));
  };
  // The temporary string behind c_str lives until the whole printf statement ends, so the pointer
  // stays valid. The size as built is rounded but the stripped one is cut: 200,500 bytes is 195.8
  // KB, shown as 196 in the first place and 195 in the second.
  std::printf(
      "  %-40s %.0f KB as built, %s\n", "binary size", size_of(binary) / 1024.0,
      have_stripped
          ? (std::to_string(static_cast<long>(size_of(stripped) / 1024.0)) + " KB stripped").c_str()
          : "strip not available");
  if (have_stripped) std::filesystem::remove(stripped);
}

// Totals since the process started, so one reading says little; idle subtracts two of them.
struct ProcTimes {
  long switches = 0;
  long cpu_ticks = 0;
};

ProcTimes proc_times(pid_t pid) {
  ProcTimes t;
  std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // rfind with position 0 tests for a prefix. Both kinds are added: switches where the program
    // gave up the processor to wait, and those where the kernel took it away.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      t.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  // The command name, field 2, stands in parentheses and may itself hold spaces or a closing one,
  // so counting starts after the last parenthesis. For "123 (my prog) S 1" the text left begins at
  // "S", which is field 3, hence the loop's start at 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) t.cpu_ticks += std::atol(field.c_str());  // utime, stime
  }
  return t;
}

// Returns what std::system gives, 0 for success. The output is thrown away so that the tools'
// messages do not break up the table.
int run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// Takes three measurements of the same idle child one after another, each over the given time, so
// 10 seconds makes about 30 in all. The /proc reading comes first because attaching strace stops
// and wakes the program, which would add to its switches.
void idle(const std::string& binary, int seconds) {
  PtyChild child({binary});
  child.wait_quiet(100ms, 2s);
  child.send(" ");  // out of the intro: the main menu waits for a key
  child.wait_quiet(300ms, 3s);
  const std::string pid = std::to_string(child.pid());

  const ProcTimes before = proc_times(child.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcTimes after = proc_times(child.pid());

  const std::string perf_out = temp_file("perf");
  std::string perf = "not available";
  if (run_quietly("perf stat -x, -o '" + perf_out + "' -e context-switches,task-clock -p " + pid +
                  " -- sleep " + std::to_string(seconds)) == 0) {
    std::istringstream lines(read_text(perf_out));
    // Stays at -1 if perf's output has no line for the event, so a missing count does not look
    // like a perfect 0.
    double switches = -1, task_ms = -1;
    for (std::string line; std::getline(lines, line);) {
      // With -x, the value is the first comma-separated field, and atof stops at the comma:
      // "3,,context-switches" gives 3.
      if (line.find("context-switches") != std::string::npos) switches = std::atof(line.c_str());
      if (line.find("task-clock") != std::string::npos) task_ms = std::atof(line.c_str());
    }
    perf = std::to_string(static_cast<long>(switches)) + " context switches, " +
           std::to_string(task_ms).substr(0, 5) + " ms task clock";
  }
  // Removing a file that does not exist is no error, so this also holds where perf could not run.
  std::filesystem::remove(perf_out);

  const std::string strace_out = temp_file("strace");
  std::string strace = "not available";
  // The interrupt makes strace detach and leave the program running. As timeout reports failure
  // when the time runs out, the status says nothing useful; the output file's existence is the
  // test instead.
  run_quietly("timeout -s INT " + std::to_string(seconds) + " strace -qq -p " + pid + " -o '" +
              strace_out + "'");
  if (std::filesystem::exists(strace_out)) {
    std::istringstream lines(read_text(strace_out));
    long calls = 0;
    // Attaching interrupts the wait the program is in; the resumed call is not a wake-up.
    for (std::string line; std::getline(lines, line);) {
      if (line.find("resuming interrupted") == std::string::npos &&
          line.find("<detached") == std::string::npos && !line.empty()) {
        ++calls;
      }
    }
    strace = std::to_string(calls) + " system calls";
    std::filesystem::remove(strace_out);
  }
  child.send("\033");
  std::this_thread::sleep_for(after_escape);
  child.wait_exit(2s);
  std::printf(
      "  %-40s /proc: %ld context switches, %ld CPU ticks; perf: %s; strace: %s    (target 0)\n",
      ("idle in the main menu, " + std::to_string(seconds) + " s each").c_str(),
      after.switches - before.switches, after.cpu_ticks - before.cpu_ticks, perf.c_str(),
      strace.c_str());
}

// Start times of the ppoll calls that wait with a timeout over 50 ms, from strace -ttt lines:
// "PID 1703.123456 ppoll([...], 2, {tv_sec=0, tv_nsec=89997000}, NULL, 8) = 0 (Timeout)".
std::vector<double> long_wait_starts(const std::string& path) {
  std::vector<double> starts;
  std::istringstream lines(read_text(path));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t sec = line.find("{tv_sec=");
    // A ppoll without a timeout shows NULL in place of the braces and is passed over here.
    if (line.find("ppoll(") == std::string::npos || sec == std::string::npos) continue;
    const std::size_t nsec = line.find("tv_nsec=", sec);
    if (nsec == std::string::npos) continue;
    // Both labels are 8 characters long, and atof stops at the first character after the number.
    // The sample line above gives 0 + 89997000 * 1e-9 = 0.089997 s, which is over 0.05, so its
    // start 1703.123456 is kept.
    const double timeout_s =
        std::atof(line.c_str() + sec + 8) + std::atof(line.c_str() + nsec + 8) * 1e-9;
    std::istringstream words(line);
    // The process id leads each line because strace runs with both -f and -o; without -f the time
    // would be the first word.
    std::string pid, at;
    words >> pid >> at;
    if (timeout_s > 0.05) starts.push_back(std::atof(at.c_str()));
  }
  return starts;
}

void intro_period(const std::string& binary) {
  const std::string trace = temp_file("intro");
  {
    PtyChild child({"strace", "-f", "-ttt", "-e", "trace=ppoll", "-o", trace, binary});
    // 90 * (100 + 5) + 300 = 9750 ms, room for about 108 frames. 100 periods need 101 starts, so
    // some are to spare.
    std::this_thread::sleep_for(std::chrono::milliseconds(90 * (intro_frames_timed + 5) + 300));
    child.send(" ");
    child.wait_quiet(300ms, 3s);
    child.send("\033");
    std::this_thread::sleep_for(after_escape);
    child.wait_exit(5s);
  }
  const std::vector<double> starts = long_wait_starts(trace);
  std::filesystem::remove(trace);
  std::vector<double> periods_ms;
  // A period is the gap between two neighbouring starts. Stopping at 100 leaves out the surplus at
  // the end of the trace, close to the key that ends the intro. Fewer than two starts give no
  // periods, and stats_of then returns zeros.
  for (std::size_t i = 1; i < starts.size() && periods_ms.size() < intro_frames_timed; ++i) {
    periods_ms.push_back((starts[i] - starts[i - 1]) * 1000.0);
  }
  const Stats s = stats_of(periods_ms);
  std::printf("  %-40s median %.2f ms, mean %.2f, max %.2f over %zu frames    (design 90 ms)\n",
              "intro frame period (strace)", s.median, s.mean, s.max, periods_ms.size());
}

// Each step of the animation is a frame of its own, written when the step's wait begins; the
// article's body follows the last wait. So from the first step's write to the body's is the
// whole animation, seen from the terminal's side without tracing the program.
void separator_timing(const std::string& binary) {
  PtyChild child({binary});
  child.wait_quiet(100ms, 2s);
  child.send(" ");
  child.wait_quiet(200ms, 3s);
  type(child, keys::down);  // Ware Reviews
  type(child, keys::enter);
  child.wait_quiet(200ms, 3s);
  std::vector<double> totals_ms;
  std::size_t merged = 0;
  for (int i = 0; i < separator_openings_timed; ++i) {
    // The number of outputs so far is also the index of the first one the coming key causes. With
    // 7 before and 81 new, the animation runs from times[7] to times[87].
    const std::size_t before = child.output_times().size();
    type(child, keys::enter);
    // The quiet time must stay well above the 5 ms step, or a pause between two steps could pass
    // for the end of the animation.
    child.wait_quiet(150ms, 5s);
    const std::vector<Clock::time_point> times = child.output_times();
    if (times.size() <= before) throw std::runtime_error("an article opened without output");
    // 80 steps and the body make 81 outputs. Another count is tallied for the printed note, but
    // the opening still counts towards the times, which need just the first and last output.
    if (times.size() - before != separator_steps + 1) ++merged;
    totals_ms.push_back(
        std::chrono::duration<double, std::milli>(times.back() - times[before]).count());
    // Leaves the article so that the next Enter opens one again.
    type(child, keys::escape);
    child.wait_quiet(100ms, 3s);
  }
  type(child, keys::escape);
  type(child, keys::escape);
  child.wait_exit(5s);
  const Stats s = stats_of(totals_ms);
  std::printf(
      "  %-40s median %.1f ms, max %.1f over %zu openings%s    (design 80 x 5 ms = 400 ms)\n",
      "separator animation (pty side)", s.median, s.max, totals_ms.size(),
      merged == 0 ? "" : (", " + std::to_string(merged) + " with writes read together").c_str());
}

}  // namespace
}  // namespace gq::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BINARY [--idle-seconds N] [--startup-runs N]\n", argv[0]);
    return 2;
  }
  // An absolute path contains a slash, so time and strace run this very file and do not search
  // PATH for a bare name.
  const std::string binary = std::filesystem::absolute(argv[1]).string();
  int idle_seconds = 10;
  int startup_runs = 20;
  // Options are read as name and value pairs. A name at the end without a value is not read, an
  // unknown pair is passed over, and the last of a repeated option wins.
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--idle-seconds") idle_seconds = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--startup-runs") startup_runs = std::atoi(argv[i + 1]);
  }
  // The measurements run one at a time so that they do not compete for the processor. An exception
  // from one skips those after it and makes the exit status 1.
  try {
    std::printf("Whole process: %s on a pseudo-terminal, TERM=xterm-256color\n", binary.c_str());
    gq::bench::startup(binary, startup_runs);
    gq::bench::tour_rss(binary);
    gq::bench::binary_size(binary);
    gq::bench::idle(binary, idle_seconds);
    std::printf("Animation timing on the real terminal device\n");
    gq::bench::intro_period(binary);
    gq::bench::separator_timing(binary);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "process_probe: %s\n", error.what());
    return 1;
  }
  return 0;
}
