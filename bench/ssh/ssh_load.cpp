// `make bench-ssh`: many readers at once through Debian's sshd with the deploy drop-in. Each
// reader is the real ssh client on a pseudo-terminal of its own, read back through libvterm,
// walking the magazine with a person's pauses; every screen it waits for must be the one the
// console draws for the same keys, and the last one too. Counts rise until one is not held;
// the table gives connection time, key-to-screen latency, memory and CPU per reader, and the
// ratio lines end it.

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/ssh/test_sshd.h"
#include "../../tests/terminal/program_in_pty.h"

namespace gq {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  // Tried in this order until a step is not held, so they should rise. --counts replaces the whole
  // list.
  std::vector<int> counts = {50, 100, 200, 300, 400, 500, 600};
  int connections_per_second = 40;  // how fast the crowd arrives
  // Covers a whole step, arrivals included: at 40 a second, 600 readers need 15 s just to be
  // started.
  std::chrono::seconds step_limit = 240s;
};

// Into the review list, the first review three pages down, an advertisement, and out.
std::vector<PcKey> walk() {
  // Fifteen keys. The key at index i is typed at the console's wait i, and its result is the frame
  // of wait i + 1. The last Escape has to end the program, because run_step expects an exit after
  // it and not another screen.
  return {keys::space,     keys::down,      keys::enter,  keys::enter,  keys::page_down,
          keys::page_down, keys::page_down, keys::escape, keys::escape, keys::down,
          keys::enter,     keys::enter,     keys::escape, keys::escape, keys::escape};
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Nearest rank, taken on a copy because it sorts. For four values and 0.5 the index is 0.5 * 3 +
// 0.5 = 2, the third smallest; no interpolation is done.
double percentile(std::vector<double> values, double fraction) {
  // Also keeps size() - 1 below from wrapping round on an empty list.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index =
      static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

long available_kb() {
  std::ifstream in("/proc/meminfo");
  for (std::string name; in >> name;) {
    long value = 0;
    in >> value;
    if (name == "MemAvailable:") return value;
    // Drops the unit and the line end, so that the next word read is a name again.
    in.ignore(64, '\n');
  }
  return 0;
}

// User and system time of this process alone. RUSAGE_SELF leaves out child processes, so the ssh
// clients are not in it.
double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One simulated person. The state goes from connecting to waiting_for_crowd, then alternates
// between pausing and awaiting for each key, and after the last key goes to ending and done.
// Connecting, awaiting and ending can each turn into failed. The client is null until the reader's
// turn to arrive.
struct Reader {
  enum class State { connecting, waiting_for_crowd, pausing, awaiting, ending, done, failed };
  std::unique_ptr<test::ProgramInPty> client;
  std::mt19937 random;
  State state = State::connecting;
  // The index of the next key to type, which is also the number typed so far. While awaiting, it
  // is therefore the index of the console wait whose frame must appear.
  std::size_t next_key = 0;
  Clock::time_point started;
  Clock::time_point key_sent;
  Clock::time_point send_at;
  Clock::time_point ended;
  // When the screen was last compared, which spaces out the comparisons made without new output.
  Clock::time_point checked;
  std::string failure;
};

struct StepResult {
  int count = 0;
  int held = 0;  // readers whose every screen was right
  std::vector<double> connect_ms;
  std::vector<double> latency_ms;
  // By the key's index in the walk, counted from 0.
  std::map<std::size_t, std::vector<double>> latency_ms_by_key;
  // This and the next two are the highest of the samples taken, not averages.
  double pss_kb_per_reader = 0;
  double rss_kb_per_reader = 0;
  double available_drop_kb_per_reader = 0;  // the whole machine's, clients and kernel too
  double own_cpu_share = 0;                 // this program's, reading every screen
  double cpu_seconds_per_reader_minute = 0;
  double seconds = 0;
  std::string load_before;
  std::string load_after;
  std::vector<std::string> failures;
  bool all_held() const { return held == count; }
};

// A person's pause before the next key: most between half a second and a second and a half.
Clock::duration pause(std::mt19937& random) {
  std::uniform_int_distribution<int> ms(400, 1500);
  return std::chrono::milliseconds(ms(random));
}

// Runs one crowd from first connection to last exit in a single thread. Each turn of the loop
// starts the readers that are due, polls all the terminals, moves each reader's state on, types
// the keys whose pause is over and, about once a second, samples the server's processes.
StepResult run_step(int count, const Options& options, const std::vector<PcKey>& keys,
                    const ScriptDevice& console) {
  StepResult result;
  result.count = count;
  result.load_before = load_average();
  // Taken before the server and the clients exist, so that the later drop includes both.
  const long available_before = available_kb();
  const double own_cpu_before = own_cpu_seconds();
  test::TestSshd server;
  // Declared after the server and so destroyed before it: the clients go first.
  std::vector<Reader> readers(static_cast<std::size_t>(count));
  // CPU counts are cumulative, so each sample overwrites the one before, and a process that has
  // left keeps its last count.
  std::map<pid_t, long> ticks;  // the server's processes, as last seen
  long listener_ticks_before = 0;
  for (const test::ProcessInfo& process : test::processes()) {
    if (process.pid == server.pid()) listener_ticks_before = process.cpu_ticks;
  }
  const auto begin = Clock::now();
  const auto limit = begin + options.step_limit;
  // At 40 a second this is 25,000 microseconds. parse() keeps the rate between 1 and 200, so the
  // divisor is never zero.
  const auto spawn_gap = std::chrono::microseconds(1'000'000 / options.connections_per_second);
  int spawned = 0;
  int connected = 0;
  int finished = 0;
  bool walking = false;
  auto next_sample = begin;
  // Each reader must come here at most once, as finished decides when the loop ends and when the
  // walks begin. A failed reader is no longer polled.
  const auto fail = [&](Reader& reader, const std::string& why) {
    reader.state = Reader::State::failed;
    reader.failure = why;
    reader.ended = Clock::now();
    ++finished;
  };

  while (finished < count && Clock::now() < limit) {
    const auto now = Clock::now();
    // The crowd arrives, each from an address of its own on the loopback network, as readers
    // from many hosts would (sshd limits unauthenticated connections per address).
    while (spawned < count && now >= begin + spawned * spawn_gap) {
      Reader& reader = readers[static_cast<std::size_t>(spawned)];
      test::ProgramSetup setup;
      setup.command =
          server.client("ssh", {"-tt", "-o",
                                "BindAddress=127.0." + std::to_string(1 + spawned / 250) + "." +
                                    std::to_string(2 + spawned % 250),
                                server.destination()});
      // A fixed seed for each index gives a reader the same sequence of pauses in every step and
      // run.
      reader.random.seed(static_cast<unsigned>(spawned) + 1);
      // Taken before the client is created, so that the connection time includes starting ssh.
      reader.started = Clock::now();
      reader.client = std::make_unique<test::ProgramInPty>(setup);
      ++spawned;
    }

    std::vector<pollfd> fds;
    // fds[k] belongs to readers[owners[k]]. The two grow together, since readers without a live
    // terminal are skipped.
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < readers.size(); ++i) {
      const Reader& reader = readers[i];
      if (!reader.client || reader.state == Reader::State::done ||
          reader.state == Reader::State::failed)
        continue;
      if (reader.client->terminal_fd() < 0) continue;
      fds.push_back({reader.client->terminal_fd(), POLLIN, 0});
      owners.push_back(i);
    }
    // The 5 ms limit keeps arrivals, pauses and samples on time when no terminal has output.
    poll(fds.data(), fds.size(), 5);

    for (std::size_t k = 0; k < fds.size(); ++k) {
      Reader& reader = readers[owners[k]];
      // Done before the state is looked at, so that the tests below see the newest screen. Readers
      // who are pausing or waiting for the crowd are read too, though nothing is judged.
      if ((fds[k].revents & POLLIN) != 0) reader.client->pump(0);
      const bool hung_up = (fds[k].revents & (POLLHUP | POLLERR)) != 0;
      const auto at = Clock::now();
      switch (reader.state) {
        case Reader::State::connecting:
          if (reader.client->screen().row_text(16).find("Glimmerquarter Issue #5") !=
              std::string::npos) {
            result.connect_ms.push_back(ms_between(reader.started, at));
            reader.state = Reader::State::waiting_for_crowd;
            ++connected;
          } else if (hung_up) {
            fail(reader, "the connection ended before the intro: " +
                             reader.client->output().substr(0, 200));
          } else if (at - reader.started > 30s) {
            fail(reader, "no intro after 30 s");
          }
          break;
        case Reader::State::awaiting: {
          // next_key was already raised when the key was typed: after the first key it is 1, and
          // waits()[1] holds the screen that key leads to.
          const Frame& frame = console.waits()[reader.next_key].frame;
          // On new output, and now and then for a key that changes nothing on the screen.
          const bool check = (fds[k].revents & POLLIN) != 0 || at - reader.checked > 100ms;
          if (check) reader.checked = at;
          if (check && reader.client->shows(frame)) {
            // Less what the magazine itself spends on the key (the separators' animation); a
            // key that changes nothing (Page Down at the end) has no moment to measure.
            const ScriptDevice::Wait& before = console.waits()[reader.next_key - 1];
            const ScriptDevice::Wait& after = console.waits()[reader.next_key];
            if (after.frame != before.frame) {
              // If the screen came 180 ms after the key and the console's two waits lie 150 ms
              // apart, 30 ms are recorded.
              const double ms =
                  ms_between(reader.key_sent, at) - static_cast<double>(after.at_ms - before.at_ms);
              result.latency_ms.push_back(ms);
              result.latency_ms_by_key[reader.next_key - 1].push_back(ms);
            }
            reader.state = Reader::State::pausing;
            reader.send_at = at + pause(reader.random);
          } else if (hung_up || at - reader.key_sent > 30s) {
            // The number is the index of the key that would have come next, so the key that led
            // here is one lower.
            std::string report =
                "before key " + std::to_string(reader.next_key) + " the screen differs:";
            for (const std::string& difference : reader.client->differences(frame))
              report += " " + difference + ";";
            fail(reader, report);
          }
          break;
        }
        case Reader::State::ending:
          if (hung_up) {
            // The hang-up only shows that the terminal was closed. The reader is held only if ssh
            // also exits normally with status 0 and leaves the console's final frame on the
            // screen.
            const int status = reader.client->wait_exit(5s);
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
              fail(reader, "ended with status " + std::to_string(status));
            } else if (!reader.client->shows(*console.final_frame())) {
              fail(reader, "the last screen differs");
            } else {
              reader.state = Reader::State::done;
              reader.ended = Clock::now();
              ++finished;
              ++result.held;
            }
          } else if (at - reader.key_sent > 30s) {
            fail(reader, "did not end after its last Escape");
          }
          break;
        default:
          break;
      }
    }

    // Everyone in: the walks begin, each after a pause of its own.
    if (!walking && connected + finished == count && spawned == count) {
      walking = true;
      for (Reader& reader : readers) {
        if (reader.state != Reader::State::waiting_for_crowd) continue;
        reader.state = Reader::State::pausing;
        reader.send_at = Clock::now() + pause(reader.random);
      }
    }
    for (Reader& reader : readers) {
      if (reader.state != Reader::State::pausing || Clock::now() < reader.send_at) continue;
      reader.client->type(keys[reader.next_key]);
      // Latency is counted from here, and the first comparison without new output comes 100 ms
      // later.
      reader.key_sent = Clock::now();
      reader.checked = reader.key_sent;
      // Must come before the test below: after the last key there is no next screen to await, only
      // the end of the session.
      ++reader.next_key;
      reader.state =
          reader.next_key == keys.size() ? Reader::State::ending : Reader::State::awaiting;
    }

    if (Clock::now() >= next_sample) {
      next_sample = Clock::now() + 1s;
      const std::vector<test::ProcessInfo> processes = server.session_processes();
      for (const test::ProcessInfo& process : processes) ticks[process.pid] = process.cpu_ticks;
      // Memory while every reader is in and none has left.
      if (walking && finished == 0) {
        // A failure counts as finished too, so it stops these samples. The figures reached so far
        // stand, or stay 0 if a reader failed before the walks began.
        long pss = 0;
        long rss = 0;
        for (const test::ProcessInfo& process : processes) {
          pss += test::pss_kb(process.pid);
          rss += test::rss_kb(process.pid);
        }
        result.pss_kb_per_reader =
            std::max(result.pss_kb_per_reader, static_cast<double>(pss) / count);
        result.rss_kb_per_reader =
            std::max(result.rss_kb_per_reader, static_cast<double>(rss) / count);
        // Starting from 0, the maximum never goes negative, even if the machine has more memory
        // free than before.
        result.available_drop_kb_per_reader =
            std::max(result.available_drop_kb_per_reader,
                     static_cast<double>(available_before - available_kb()) / count);
      }
    }
  }
  const auto end = Clock::now();
  result.seconds = std::chrono::duration<double>(end - begin).count();
  // CPU time over wall time: 1.0 is one core kept busy, printed as 100%. Near that, this program's
  // own reading may add to the latencies.
  result.own_cpu_share = (own_cpu_seconds() - own_cpu_before) / result.seconds;

  long listener_ticks = 0;
  for (const test::ProcessInfo& process : test::processes()) {
    if (process.pid == server.pid()) listener_ticks = process.cpu_ticks - listener_ticks_before;
  }
  long session_ticks = 0;
  for (const auto& entry : ticks) session_ticks += entry.second;
  double reader_minutes = 0;
  for (const Reader& reader : readers) {
    if (reader.state == Reader::State::done)
      reader_minutes += std::chrono::duration<double>(reader.ended - reader.started).count() / 60;
    if (reader.state == Reader::State::failed && result.failures.size() < 5)
      result.failures.push_back(reader.failure);
    // Still under way when the step limit passed. Such readers are not in held, so the step does
    // not count as held.
    if (reader.state != Reader::State::done && reader.state != Reader::State::failed &&
        result.failures.size() < 5) {
      result.failures.push_back("out of time");
    }
  }
  if (reader_minutes > 0) {
    // For example, 6000 ticks at 100 a second are 60 CPU seconds; over 120 reader-minutes that
    // gives 0.5.
    result.cpu_seconds_per_reader_minute = static_cast<double>(session_ticks + listener_ticks) /
                                           static_cast<double>(sysconf(_SC_CLK_TCK)) /
                                           reader_minutes;
  }
  result.load_after = load_average();
  return result;
}

// An unknown argument, or an option without its value, prints the usage and exits with status 2.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--counts" && i + 1 < argc) {
      options.counts.clear();
      std::string list = argv[++i];
      // With "50,100" the items start at 0 and 3. After the last one find() gives npos, which
      // min() cuts to the length 6, so start becomes 7 and the loop ends.
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const int count = std::atoi(list.substr(start, comma - start).c_str());
        // Other items, words and empty ones included, are dropped silently. If none is left, main
        // runs no step and returns 1.
        if (count > 0 && count <= 1000) options.counts.push_back(count);
        start = comma + 1;
      }
    } else if (argument == "--rate" && i + 1 < argc) {
      options.connections_per_second = std::clamp(std::atoi(argv[++i]), 1, 200);
    } else {
      std::fprintf(stderr,
                   "usage: ssh_load [--counts 50,100,200] [--rate CONNECTIONS_PER_SECOND]\n");
      std::exit(2);
    }
  }
  return options;
}

}  // namespace
}  // namespace gq

int main(int argc, char** argv) {
  using namespace gq;
  const Options options = parse(argc, argv);
  if (const std::string why = test::TestSshd::unavailable(); !why.empty()) {
    std::fprintf(stderr, "ssh_load: %s\n", why.c_str());
    return 1;
  }
  const std::vector<PcKey> keys = walk();
  // Run once and shared by all the steps as the reference for both screens and timing.
  const ScriptDevice console = test::console_run(keys);
  std::printf(
      "Readers through sshd on 127.0.0.1, %d connections a second, %ld cores; pauses 0.4-1.5 s\n",
      options.connections_per_second, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%7s %5s %9s %9s %9s %9s %8s %8s %9s %10s %5s %5s  %s\n", "readers", "held",
              "conn p50", "conn p99", "key p50", "key p99", "PSS KiB", "RSS KiB", "avail KiB",
              "CPU s/min", "self", "secs", "load before -> after");
  // The latest step in which every reader was held; empty until there is one.
  std::optional<StepResult> best;
  StepResult last;
  for (const int count : options.counts) {
    last = run_step(count, options, keys, console);
    std::printf(
        "%7d %5d %9.0f %9.0f %9.1f %9.1f %8.0f %8.0f %9.0f %10.3f %4.0f%% %5.0f  %s -> %s\n",
        last.count, last.held, percentile(last.connect_ms, 0.5), percentile(last.connect_ms, 0.99),
        percentile(last.latency_ms, 0.5), percentile(last.latency_ms, 0.99), last.pss_kb_per_reader,
        last.rss_kb_per_reader, last.available_drop_kb_per_reader,
        last.cpu_seconds_per_reader_minute, 100 * last.own_cpu_share, last.seconds,
        last.load_before.c_str(), last.load_after.c_str());
    for (const std::string& failure : last.failures)
      std::printf("        failed: %s\n", failure.c_str());
    std::fflush(stdout);
    // Larger counts are not tried, and best stays at the step before.
    if (!last.all_held()) break;
    best = last;
    // Otherwise they would still weigh on the next step's starting figures.
    std::this_thread::sleep_for(2s);  // the last sessions' processes leave
  }
  // If 50 and 100 were held and 200 was not, the lines below describe 100. If no step was held,
  // they describe the one that failed.
  const StepResult& reported = best ? *best : last;
  std::printf("Key-to-screen by key at %d readers (ms, p50 / p99):", reported.count);
  // In the order of the walk. Keys that changed nothing on the screen have no entry.
  for (const auto& [key, values] : reported.latency_ms_by_key) {
    std::printf(" %zu:%.0f/%.0f", key, percentile(values, 0.5), percentile(values, 0.99));
  }
  std::printf("\n");
  std::printf(
      "conn: from starting ssh to the intro on its screen; key: from a key to the screen the "
      "console\n"
      "draws for it, less the magazine's own animation; PSS, RSS, CPU s/min: the server's "
      "processes per\n"
      "reader (PSS counts a page shared by n processes 1/n); avail: the machine's MemAvailable "
      "drop per\n"
      "reader, clients and kernel included; self: this program's CPU, reading every reader's "
      "screen\n");
  std::printf("ratio ssh-readers-held: %d\n", best ? best->count : 0);
  std::printf("ratio ssh-connect-p99-ms: %.0f\n", percentile(reported.connect_ms, 0.99));
  std::printf("ratio ssh-latency-p99-ms: %.1f\n", percentile(reported.latency_ms, 0.99));
  std::printf("ratio ssh-memory-per-reader-kb: %.0f\n", reported.pss_kb_per_reader);
  std::printf("ratio ssh-cpu-seconds-per-reader-minute: %.3f\n",
              reported.cpu_seconds_per_reader_minute);
  // One held step is enough for success, even if a larger count failed after it.
  return best ? 0 : 1;
}
