// The renderer comparison over the recorded tour: bytes per frame for ours, ncurses and the
// lower bound in 256 and 16 colours, CPU per frame by Google Benchmark, one table, and the
// ratio lines `make bench` ends with.
//
//   tour_bench FRAMES_FILE [--extra FILE] [Google Benchmark flags]
//
// --extra names a file of lines (whole-process and animation figures) put into the table.

#include <benchmark/benchmark.h>
#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pty_sink.h"
#include "measure.h"
#include "ncurses/ncurses_screen.h"
#include "tour.h"

namespace gq::bench {
namespace {

// The consecutive pair of tour frames with the most changed cells: a whole-screen change.
std::vector<Frame> busiest_change(const std::vector<Frame>& frames) {
  std::size_t best = 1;
  int best_cells = -1;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    int cells = 0;
    for (std::size_t c = 0; c < screen_bytes; c += 2) {
      cells += frames[i].cells[c] != frames[i - 1].cells[c] ||
               frames[i].cells[c + 1] != frames[i - 1].cells[c + 1];
    }
    if (cells > best_cells) {
      best_cells = cells;
      best = i;
    }
  }
  return {frames[best - 1], frames[best]};
}

void run_ours(benchmark::State& state, const std::vector<Frame>* frames, OursSetup setup) {
  PtySink sink;
  RenderOptions options;
  options.colour_mode = setup.colour_mode;
  options.repeat_and_erase = setup.repeat_and_erase;
  options.erase_characters = setup.erase_characters;
  Renderer renderer(options);
  renderer.set_terminal_size(screen_columns, screen_rows);
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    renderer.render((*frames)[i], out);
    sink.write_all(out.data(), out.size());
    if (++i == frames->size()) i = 0;
  }
}

void run_ncurses(benchmark::State& state, const std::vector<Frame>* frames, Colours colours) {
  PtySink sink;
  NcursesScreen screen(sink.terminal_fd(), colours);
  std::size_t i = 0;
  for (auto _ : state) {
    screen.show((*frames)[i]);
    if (++i == frames->size()) i = 0;
  }
}

// Keeps each benchmark's median CPU time per iteration (one frame) over its repetitions, in
// the order they ran, and prints only a progress line: the table says the rest.
class CapturingReporter : public benchmark::BenchmarkReporter {
 public:
  std::vector<std::pair<std::string, double>> cpu_ns;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      cpu_ns.emplace_back(run.run_name.function_name, run.GetAdjustedCPUTime());
      std::fprintf(stderr, "  %s: %.0f ns per frame\n", run.run_name.function_name.c_str(),
                   run.GetAdjustedCPUTime());
    }
  }
  double of(const std::string& name) const {
    for (const auto& [n, ns] : cpu_ns) {
      if (n == name) return ns;
    }
    return 0;
  }
};

// The value of the first "key: value" (or key="value") line of a file.
std::string first_value(const char* path, const std::string& key) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(line.find_first_of(":=", key.size()) + 1);
    value.erase(0, value.find_first_not_of(" \t\""));
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
  }
  return "unknown";
}

std::string machine() {
  utsname name{};
  uname(&name);
  return first_value("/proc/cpuinfo", "model name") + ", " +
         std::to_string(std::thread::hardware_concurrency()) + " CPUs, Linux " + name.release +
         ", " + first_value("/etc/os-release", "PRETTY_NAME") + ", g++ " + __VERSION__;
}

struct ModeSeries {
  const char* label;
  std::vector<std::size_t> ours;
  std::vector<std::size_t> ours_rep_ech;
  std::vector<std::size_t> ours_larger;
  std::vector<std::size_t> ncurses;
  std::vector<std::size_t> lower_bound;
};

double ratio(double a, double b) { return b == 0 ? 0 : a / b; }

void print_series(const char* name, const std::vector<std::size_t>& bytes,
                  const std::vector<std::size_t>& ncurses) {
  const SeriesSummary s = summarise(bytes);
  const FrameExcess over = frames_over(bytes, ncurses, 1.05);
  std::printf("  %-22s %9llu %8zu %8zu %8zu %8zu   %zu (worst %.2fx, frame %zu)\n", name,
              static_cast<unsigned long long>(s.total), s.median, s.p99, s.max,
              bytes.empty() ? std::size_t{0} : static_cast<std::size_t>(s.total / bytes.size()),
              over.frames_over, over.worst_ratio, over.worst_frame);
}

void print_table(const std::vector<Frame>& frames, const std::vector<ModeSeries>& modes,
                 const CapturingReporter& cpu, const std::string& extra_file) {
  std::printf(
      "Glimmerquarter renderer benchmark: %zu tour frames (bench/tour/frames.bin), "
      "TERM=xterm-256color, 80x25\n",
      frames.size());
  std::printf("Machine: %s\n", machine().c_str());
  std::printf(
      "Bytes per frame                total   median      p99      max     mean   frames > 1.05 x "
      "ncurses\n");
  for (const ModeSeries& m : modes) {
    std::printf("%s\n", m.label);
    print_series("ours", m.ours, m.ncurses);
    print_series("ours, REP+ECH allowed", m.ours_rep_ech, m.ncurses);
    print_series("ours, in 100x30", m.ours_larger, m.ncurses);
    print_series("ncurses", m.ncurses, m.ncurses);
    print_series("lower bound", m.lower_bound, m.ncurses);
    const double t = static_cast<double>(summarise(m.ours).total);
    std::printf("  ours / ncurses %.3f, ours / lower bound %.3f; with REP+ECH %.3f and %.3f\n",
                ratio(t, static_cast<double>(summarise(m.ncurses).total)),
                ratio(t, static_cast<double>(summarise(m.lower_bound).total)),
                ratio(static_cast<double>(summarise(m.ours_rep_ech).total),
                      static_cast<double>(summarise(m.ncurses).total)),
                ratio(static_cast<double>(summarise(m.ours_rep_ech).total),
                      static_cast<double>(summarise(m.lower_bound).total)));
  }
  std::printf(
      "CPU per frame (Google Benchmark, thread CPU time incl. the write to the pty, median of "
      "5)\n");
  for (const auto& [name, ns] : cpu.cpu_ns) std::printf("  %-40s %9.0f ns\n", name.c_str(), ns);
  std::printf(
      "  ours / ncurses: tour %.3f (256-colour), %.3f (16-colour); whole-screen change %.3f\n",
      ratio(cpu.of("ours 256-colour, tour"), cpu.of("ncurses 256-colour, tour")),
      ratio(cpu.of("ours 16-colour, tour"), cpu.of("ncurses 16-colour, tour")),
      ratio(cpu.of("ours 256-colour, whole-screen change"),
            cpu.of("ncurses 256-colour, whole-screen change")));
  if (!extra_file.empty()) {
    std::ifstream extra(extra_file);
    for (std::string line; std::getline(extra, line);) std::printf("%s\n", line.c_str());
  }
}

}  // namespace
}  // namespace gq::bench

int main(int argc, char** argv) {
  using namespace gq::bench;
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FRAMES_FILE [--extra FILE] [benchmark flags]\n", argv[0]);
    return 2;
  }
  std::string extra_file;
  if (argc >= 4 && std::string(argv[2]) == "--extra") extra_file = argv[3];
  const std::vector<gq::Frame> frames = gq::tour::read_frames(argv[1]);
  // Measuring a tour the program no longer takes would compare the wrong screens.
  if (gq::tour::record_tour().frames != frames) {
    std::fprintf(stderr, "tour_bench: %s no longer matches the program: run `make tour`\n",
                 argv[1]);
    return 1;
  }
  const std::vector<gq::Frame> busiest = busiest_change(frames);

  std::vector<ModeSeries> modes;
  const struct {
    const char* label;
    gq::ColourMode ours;
    Colours colours;
  } setups[] = {{"256-colour", gq::ColourMode::xterm256, Colours::xterm256},
                {"16-colour", gq::ColourMode::ansi16, Colours::ansi16}};
  for (const auto& s : setups) {
    modes.push_back(ModeSeries{s.label, ours_frame_bytes(frames, {s.ours, false}),
                               ours_frame_bytes(frames, {s.ours, true}),
                               ours_frame_bytes(frames, {s.ours, false, 100, 30}),
                               ncurses_frame_bytes(frames, s.colours),
                               lower_bound_frame_bytes(frames, s.colours)});
  }

  const auto add = [](const char* name, auto fn, auto... args) {
    benchmark::RegisterBenchmark(name, fn, args...)
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  };
  add("ours 256-colour, tour", run_ours, &frames, OursSetup{gq::ColourMode::xterm256, false});
  add("ours 16-colour, tour", run_ours, &frames, OursSetup{gq::ColourMode::ansi16, false});
  add("ncurses 256-colour, tour", run_ncurses, &frames, Colours::xterm256);
  add("ncurses 16-colour, tour", run_ncurses, &frames, Colours::ansi16);
  add("ours 256-colour, whole-screen change", run_ours, &busiest,
      OursSetup{gq::ColourMode::xterm256, false});
  add("ncurses 256-colour, whole-screen change", run_ncurses, &busiest, Colours::xterm256);
  std::fprintf(stderr, "CPU per frame, Google Benchmark:\n");
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  print_table(frames, modes, reporter, extra_file);
  const auto total = [](const std::vector<std::size_t>& b) {
    return static_cast<double>(summarise(b).total);
  };
  std::printf("ratio bytes/ncurses 256-colour: %.3f\n",
              ratio(total(modes[0].ours), total(modes[0].ncurses)));
  std::printf("ratio bytes/ncurses 16-colour: %.3f\n",
              ratio(total(modes[1].ours), total(modes[1].ncurses)));
  std::printf("ratio bytes/lower-bound 256-colour: %.3f\n",
              ratio(total(modes[0].ours), total(modes[0].lower_bound)));
  std::printf("ratio bytes/lower-bound 16-colour: %.3f\n",
              ratio(total(modes[1].ours), total(modes[1].lower_bound)));
  std::printf("ratio cpu/ncurses: %.3f\n",
              ratio(reporter.of("ours 256-colour, tour"), reporter.of("ncurses 256-colour, tour")));
  return 0;
}
