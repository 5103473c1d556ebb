// The renderer comparison over the recorded tour: bytes per frame for ours, each peer, a
// greedy reference encoder and the lower bound in 256 colours, 16 colours and truecolor; CPU
// per frame of ours and each peer, measured in interleaved rounds; one table, and the ratio
// lines `make bench` ends with.
//
//   tour_bench FRAMES_FILE [--extra FILE] [--rounds N]
//
// --extra names a file of lines (whole-process and animation figures) put into the table.

#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/pty_sink.h"
#include "common/write_pieces.h"
#include "measure.h"
#include "peers/peers.h"
#include "tour.h"

namespace gq::bench {
namespace {

// The consecutive pair of tour frames with the most changed cells: a whole-screen change.
std::vector<Frame> busiest_change(const std::vector<Frame>& frames) {
  // Starting from pair 0 and 1 with -1 cells gives a valid pair even if no frame differs from the
  // one before. The list must hold at least two frames. Ties keep the earlier pair.
  std::size_t best = 1;
  int best_cells = -1;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    int cells = 0;
    // A cell is two bytes, character then attribute, and counts once whether one or both of them
    // changed.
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

// Ours as the terminal device runs it: one write of what the renderer returns per frame.
class OursScreen : public PeerScreen {
 public:
  OursScreen(const PtySink& sink, OursSetup setup) : sink_(sink), renderer_(options_of(setup)) {
    renderer_.set_terminal_size(setup.columns, setup.rows);
  }
  void show(const Frame& frame) override {
    // The string is reused from frame to frame, so its storage need not be allocated anew inside
    // the timed loop.
    out_.clear();
    renderer_.render(frame, out_);
    sink_.write_all(out_.data(), out_.size());
  }

 private:
  // Borrowed: the sink must outlive the screen, which run_rounds() ensures by declaring it first.
  const PtySink& sink_;
  Renderer renderer_;
  std::string out_;
};

// CPU time of the calling thread alone, in nanoseconds: time spent waiting and the work of other
// threads are left out. Only differences between two calls mean anything here.
double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// One renderer paired with one list of frames, and the figures run_rounds() gathers for it. The
// name is also the key by which main() finds the results again.
struct Contender {
  std::string name;
  // Called once per round, so no screen state carries over from one round to the next.
  std::function<std::unique_ptr<PeerScreen>(const PtySink&)> open;
  // Borrowed from main(), and never empty, since run_rounds() takes its last frame.
  const std::vector<Frame>* frames;
  std::size_t passes;  // over `frames`, per round
  // One entry per round, in round order, so entry i of two contenders comes from the same round.
  std::vector<double> ns_per_frame{};
};

// Every contender once per round, in turn, so that all of them see the same load on this
// shared machine; each on a fresh terminal and screen, set up outside the timing.
void run_rounds(std::vector<Contender>& contenders, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (Contender& c : contenders) {
      PtySink sink;
      const std::unique_ptr<PeerScreen> screen = c.open(sink);
      // Starting on the last frame makes the first timed show the same step as the wrap from one
      // pass to the next. With the two-frame list A, B the screen begins on B, so A, B, A, B are
      // all whole changes.
      screen->show(c.frames->back());  // the first, whole repaint is not what is timed
      const double start = thread_cpu_ns();
      for (std::size_t pass = 0; pass < c.passes; ++pass) {
        for (const Frame& frame : *c.frames) screen->show(frame);
      }
      // For example, 200 passes over the two-frame list divide the time by 400.
      const double frames = static_cast<double>(c.passes * c.frames->size());
      c.ns_per_frame.push_back((thread_cpu_ns() - start) / frames);
    }
    // Progress goes to stderr, which keeps the table on stdout clean.
    std::fprintf(stderr, "  CPU round %d of %d done\n", round + 1, rounds);
  }
}

// Takes its own copy to sort. With 9 values it returns the fifth; with an even number it returns
// the upper of the middle two, where summarise() takes the lower.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The value of the first "key: value" (or key="value") line of a file.
std::string first_value(const char* path, const std::string& key) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    // True only when the line begins with the key.
    if (line.rfind(key, 0) != 0) continue;
    // The search for the separator starts behind the key. A line holding PRETTY_NAME="X 1" becomes
    // "X 1" with its quotes, then loses the opening one to the erase and the closing one to
    // pop_back(). In /proc/cpuinfo the tab before the colon is passed over and the space after it
    // is erased.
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
  // Only the first processor's model is read; the thread count covers the rest. __VERSION__ names
  // the compiler that built this program, not one installed where it runs.
  return first_value("/proc/cpuinfo", "model name") + ", " +
         std::to_string(std::thread::hardware_concurrency()) + " CPUs, Linux " + name.release +
         ", " + first_value("/etc/os-release", "PRETTY_NAME") + ", g++ " + __VERSION__;
}

// A zero denominator yields 0, so a table cell prints 0.000 rather than inf or nan.
double ratio(double a, double b) { return b == 0 ? 0 : a / b; }
double total(const std::vector<std::size_t>& bytes) {
  return static_cast<double>(summarise(bytes).total);
}

// One row of the table. The flag marks the rows that print_mode() also compares with the peers
// frame by frame.
struct Series {
  std::string name;
  std::vector<std::size_t> bytes;
  bool ours = false;
};

// All byte counts for one colour depth. The peers' counts are held twice, as rows in series for
// printing and by Peer in peers for the comparisons. best_peer stays empty when no peer draws in
// these colours.
struct Mode {
  const char* label;
  ColourMode ours_mode;
  Colours colours;
  std::vector<Series> series;
  std::vector<std::size_t> bound;
  std::vector<std::pair<Peer, std::vector<std::size_t>>> peers;
  std::vector<std::size_t> best_peer;  // per frame, the fewest bytes any peer sent

  // Null when the peer was not measured in this mode. The pointer leads into this Mode and lasts
  // no longer than it does.
  const std::vector<std::size_t>* peer(Peer p) const {
    for (const auto& [which, bytes] : peers) {
      if (which == p) return &bytes;
    }
    return nullptr;
  }
  // Relies on measure_mode() adding the plain "ours" row before any other.
  const std::vector<std::size_t>& ours() const { return series.front().bytes; }
};

Mode measure_mode(const char* label, ColourMode ours_mode, Colours colours,
                  const std::vector<Frame>& frames) {
  Mode m{label, ours_mode, colours, {}, {}, {}, {}};
  // This row must stay first, because ours() returns the front of the list and the closing ratios
  // are built on it.
  m.series.push_back({"ours", ours_frame_bytes(frames, {ours_mode, false}), true});
  m.series.push_back({"ours, REP+ECH allowed", ours_frame_bytes(frames, {ours_mode, true}), true});
  // The same frames in a terminal larger than the 80x25 screen, where the renderer cannot use EL
  // or a coloured clear.
  m.series.push_back(
      {"ours, in 100x30", ours_frame_bytes(frames, {ours_mode, false, 100, 30}), true});
  for (const Peer peer : all_peers) {
    // A peer that cannot draw in these colours gets no row, and print_mode() later shows a dash in
    // its column.
    if (!draws_in(peer, colours)) continue;
    m.peers.emplace_back(peer, peer_frame_bytes(peer, frames, colours));
    m.series.push_back({std::string(name_of(peer)), m.peers.back().second});
  }
  // The reference encoder knows the palette's 256 and 16 colours only.
  if (colours != Colours::truecolor) {
    m.series.push_back({"greedy reference", greedy_frame_bytes(frames, colours)});
  }
  m.bound = lower_bound_frame_bytes(frames, colours);
  m.series.push_back({"lower bound", m.bound});
  if (!m.peers.empty()) {
    // The minimum is taken frame by frame, so it can beat every single peer over the tour: if one
    // sends 120 and 90 bytes and another 100 and 200, the result is 100 and 90. All the lists have
    // one entry per frame, since peer_frame_bytes() throws otherwise.
    m.best_peer = m.peers.front().second;
    for (const auto& [peer, bytes] : m.peers) {
      for (std::size_t i = 0; i < bytes.size(); ++i)
        m.best_peer[i] = std::min(m.best_peer[i], bytes[i]);
    }
  }
  return m;
}

void print_mode(const Mode& m) {
  std::printf("%s\n", m.label);
  for (const Series& s : m.series) {
    const SeriesSummary sum = summarise(s.bytes);
    // The columns are total, median, p99, max, the mean cut to whole bytes, and the total divided
    // by the lower bound's.
    std::printf(
        "  %-22s %9llu %7zu %7zu %7zu %6zu  %5.3f", s.name.c_str(),
        static_cast<unsigned long long>(sum.total), sum.median, sum.p99, sum.max,
        s.bytes.empty() ? std::size_t{0} : static_cast<std::size_t>(sum.total / s.bytes.size()),
        ratio(static_cast<double>(sum.total), total(m.bound)));
    if (s.ours) {
      // Goes through all_peers rather than m.peers, so each peer keeps its column under the
      // heading even in a mode that lacks it.
      for (const Peer peer : all_peers) {
        const std::vector<std::size_t>* p = m.peer(peer);
        if (p == nullptr) {
          std::printf("        -");
        } else {
          // Against 100 bytes from the peer, 104 is let pass and 106 is counted.
          std::printf(" %8zu", frames_over(s.bytes, *p, 1.05).frames_over);
        }
      }
      if (!m.best_peer.empty()) {
        // With the limit at 1.0 a tie is not counted, only a frame where some peer sent fewer
        // bytes.
        const FrameExcess e = frames_over(s.bytes, m.best_peer, 1.0);
        std::printf(" %6zu (worst %.2fx, frame %zu)", e.frames_over, e.worst_ratio, e.worst_frame);
      }
    }
    std::printf("\n");
  }
  const double ours = total(m.ours());
  std::printf("  ours / lower bound %.3f", ratio(ours, total(m.bound)));
  for (const auto& [peer, bytes] : m.peers) {
    std::printf(", ours / %s %.3f", std::string(name_of(peer)).c_str(), ratio(ours, total(bytes)));
  }
  std::printf("\n");
}

// Synchronized output: which of our frames carry the brackets, and how the far side of a
// pseudo-terminal receives each frame without them (a frame read in parts may be painted in
// parts by a terminal that paints between reads).
void print_synchronization(const std::vector<Frame>& frames) {
  constexpr std::string_view begin = "\033[?2026h";
  constexpr std::string_view end = "\033[?2026l";
  Renderer renderer(options_of({ColourMode::xterm256, false}));
  renderer.set_terminal_size(screen_columns, screen_rows);
  std::vector<std::string> unbracketed;
  std::vector<bool> synchronized;
  std::size_t bracketed = 0;
  std::size_t largest_plain = 0;
  std::size_t smallest_bracketed = 0;
  for (const Frame& frame : frames) {
    std::string bytes = renderer.render(frame);
    // Whether a frame is bracketed is read from the bytes themselves, so this follows the
    // renderer's own decision.
    synchronized.push_back(bytes.starts_with(begin));
    if (synchronized.back()) {
      ++bracketed;
      // Each bracket is 8 bytes, so a frame of 1200 bytes leaves 1184. The cut at the end counts
      // on the closing bracket being the last thing in the frame.
      bytes = bytes.substr(begin.size(), bytes.size() - begin.size() - end.size());
      // Zero stands for no bracketed frame so far; without that test the minimum would stay at 0.
      smallest_bracketed =
          smallest_bracketed == 0 ? bytes.size() : std::min(smallest_bracketed, bytes.size());
    } else {
      largest_plain = std::max(largest_plain, bytes.size());
    }
    unbracketed.push_back(std::move(bytes));
  }
  const std::vector<int> reads = reads_per_write(unbracketed);
  std::size_t plain_in_parts = 0;
  std::size_t bracketed_in_parts = 0;
  std::size_t plain = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    // A frame with no bytes causes no read and is left out of the plain count, so the bracketed
    // and plain counts printed below can add up to less than the number of frames.
    if (unbracketed[i].empty()) continue;
    // The conditional picks which of the two counters is incremented.
    if (reads[i] > 1) ++(synchronized[i] ? bracketed_in_parts : plain_in_parts);
    if (!synchronized[i]) ++plain;
  }
  std::printf(
      "Synchronized output (ours, 256-colour): %zu of %zu frames bracketed (repaints and "
      "frames over 1024 B, the smallest %zu B); %zu not, the largest %zu B\n",
      bracketed, frames.size(), smallest_bracketed, plain, largest_plain);
  std::printf(
      "  each frame written once without brackets, read on a pty's far side: %zu of the %zu "
      "unbracketed frames in parts, %zu of the %zu bracketed ones\n",
      plain_in_parts, plain, bracketed_in_parts, bracketed);
  std::printf("  one write of N bytes, 200 times each, read in parts:");
  for (const std::size_t n : {std::size_t{256}, std::size_t{1024}, std::size_t{2048},
                              std::size_t{4095}, std::size_t{4096}, std::size_t{8192}}) {
    // Each size is tried as 200 equal writes, and the line shows how many of them took more than
    // one read.
    const std::vector<int> r = reads_per_write(std::vector<std::string>(200, std::string(n, 'x')));
    std::printf(
        " %zu B %zu,", n,
        static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [](int k) { return k > 1; })));
  }
  std::printf("\n");
}

}  // namespace
}  // namespace gq::bench

int main(int argc, char** argv) {
  using namespace gq::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FRAMES_FILE [--extra FILE] [--rounds N]\n", argv[0]);
    return 2;
  }
  std::string extra_file;
  int rounds = 9;
  // Options are taken as pairs of flag and value, so a flag at the very end without a value is not
  // looked at.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--extra") extra_file = argv[i + 1];
    // atoi gives 0 for text that is not a number, which becomes 1. At least one round is needed,
    // because the low and high figures printed later are read from each contender's list of
    // rounds.
    if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::vector<gq::Frame> frames = gq::tour::read_frames(argv[1]);
  // Measuring a tour the program no longer takes would compare the wrong screens.
  if (gq::tour::record_tour().frames != frames) {
    std::fprintf(stderr, "tour_bench: %s no longer matches the program: run `make tour`\n",
                 argv[1]);
    return 1;
  }
  // The contenders keep a pointer to this list, so it must live until the rounds have run.
  const std::vector<gq::Frame> busiest = busiest_change(frames);

  // The order matters: the closing ratio lines take 256 colours from modes[0] and 16 colours from
  // modes[1].
  std::vector<Mode> modes;
  modes.push_back(measure_mode("256-colour", gq::ColourMode::xterm256, Colours::xterm256, frames));
  modes.push_back(measure_mode("16-colour", gq::ColourMode::ansi16, Colours::ansi16, frames));
  modes.push_back(measure_mode("truecolor", gq::ColourMode::truecolor, Colours::truecolor, frames));

  // CPU: the tour once per round and the whole-screen change alternated, 256 colours.
  const auto ours = [](OursSetup setup) {
    return [setup](const PtySink& sink) -> std::unique_ptr<PeerScreen> {
      return std::make_unique<OursScreen>(sink, setup);
    };
  };
  const auto peer = [](Peer p, Colours colours) {
    return [p, colours](const PtySink& sink) { return open_peer(p, sink.terminal_fd(), colours); };
  };
  // The names are looked up again below as exact strings, so a renamed entry must be renamed in
  // the cpu_ratio() calls too. The tours run once per round; the two-frame change runs 200 times
  // to give enough work to time.
  std::vector<Contender> contenders = {
      {"ours 256-colour, tour", ours({gq::ColourMode::xterm256, false}), &frames, 1},
      {"ours 16-colour, tour", ours({gq::ColourMode::ansi16, false}), &frames, 1},
      {"ours truecolor, tour", ours({gq::ColourMode::truecolor, false}), &frames, 1},
      {"ncurses 256-colour, tour", peer(Peer::ncurses, Colours::xterm256), &frames, 1},
      {"ncurses 16-colour, tour", peer(Peer::ncurses, Colours::ansi16), &frames, 1},
      {"slang 256-colour, tour", peer(Peer::slang, Colours::xterm256), &frames, 1},
      {"termbox 256-colour, tour", peer(Peer::termbox, Colours::xterm256), &frames, 1},
      {"ours 256-colour, whole-screen change", ours({gq::ColourMode::xterm256, false}), &busiest,
       200},
      {"ncurses 256-colour, whole-screen change", peer(Peer::ncurses, Colours::xterm256), &busiest,
       200},
      {"slang 256-colour, whole-screen change", peer(Peer::slang, Colours::xterm256), &busiest,
       200},
      {"termbox 256-colour, whole-screen change", peer(Peer::termbox, Colours::xterm256), &busiest,
       200},
  };
  std::fprintf(stderr, "CPU per frame, %d interleaved rounds:\n", rounds);
  run_rounds(contenders, rounds);
  // Returns a reference into contenders, which stays valid because the vector no longer grows. An
  // unknown name throws rather than printing a ratio of nothing.
  const auto rounds_of = [&](const std::string& name) -> const std::vector<double>& {
    for (const Contender& c : contenders) {
      if (c.name == name) return c.ns_per_frame;
    }
    throw std::logic_error("no contender " + name);
  };
  // Ours against a peer round by round: the two ran one after the other, under the same load,
  // so the median of the rounds' ratios shakes off more of the machine's noise.
  const auto cpu_ratio = [&](const std::string& mine, const std::string& theirs) {
    const std::vector<double>& a = rounds_of(mine);
    const std::vector<double>& b = rounds_of(theirs);
    std::vector<double> ratios;
    // Pairs the figures by round. If a busy round raises 100 and 200 ns to 150 and 300, both
    // rounds still give 0.5.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(ratio(a[i], b[i]));
    return median(ratios);
  };

  std::printf(
      "Glimmerquarter renderer benchmark: %zu tour frames (bench/tour/frames.bin), "
      "TERM=xterm-256color, 80x25\n",
      frames.size());
  std::printf("Machine: %s\n", machine().c_str());
  std::printf(
      "Bytes per frame              total  median     p99     max   mean  / bound   frames > "
      "1.05 x ncurses, slang, termbox; > best peer\n");
  for (const Mode& m : modes) print_mode(m);
  print_synchronization(frames);
  std::printf(
      "CPU per frame (thread CPU time incl. the write to the pty; median of %d rounds, all "
      "interleaved)\n",
      rounds);
  for (const Contender& c : contenders) {
    // The spread between the fastest and slowest round shows how far the median can be relied on.
    const auto [low, high] = std::minmax_element(c.ns_per_frame.begin(), c.ns_per_frame.end());
    std::printf("  %-42s %9.0f ns  (rounds %.0f-%.0f)\n", c.name.c_str(), median(c.ns_per_frame),
                *low, *high);
  }
  const std::string ours_tour = "ours 256-colour, tour";
  const std::string ours_whole = "ours 256-colour, whole-screen change";
  std::printf(
      "  ours / peer, the median of the rounds' ratios: ncurses tour %.3f (256-colour), %.3f "
      "(16-colour), whole-screen %.3f;\n    slang tour %.3f, whole-screen %.3f; termbox tour "
      "%.3f, whole-screen %.3f\n",
      cpu_ratio(ours_tour, "ncurses 256-colour, tour"),
      cpu_ratio("ours 16-colour, tour", "ncurses 16-colour, tour"),
      cpu_ratio(ours_whole, "ncurses 256-colour, whole-screen change"),
      cpu_ratio(ours_tour, "slang 256-colour, tour"),
      cpu_ratio(ours_whole, "slang 256-colour, whole-screen change"),
      cpu_ratio(ours_tour, "termbox 256-colour, tour"),
      cpu_ratio(ours_whole, "termbox 256-colour, whole-screen change"));
  if (!extra_file.empty()) {
    // Lines are copied as they stand; a file that cannot be opened adds none.
    std::ifstream extra(extra_file);
    for (std::string line; std::getline(extra, line);) std::printf("%s\n", line.c_str());
  }

  const Mode& m256 = modes[0];
  const Mode& m16 = modes[1];
  const auto bytes_ratio = [](const Mode& m, Peer p) {
    // The peer's counts are dereferenced without a test, so p must be a peer that draws in that
    // mode's colours. Below 1 means ours sent fewer bytes.
    return ratio(total(m.ours()), total(*m.peer(p)));
  };
  std::printf("ratio bytes/ncurses 256-colour: %.3f\n", bytes_ratio(m256, Peer::ncurses));
  std::printf("ratio bytes/ncurses 16-colour: %.3f\n", bytes_ratio(m16, Peer::ncurses));
  std::printf("ratio bytes/lower-bound 256-colour: %.3f\n",
              ratio(total(m256.ours()), total(m256.bound)));
  std::printf("ratio bytes/lower-bound 16-colour: %.3f\n",
              ratio(total(m16.ours()), total(m16.bound)));
  std::printf("ratio cpu/ncurses: %.3f\n", cpu_ratio(ours_tour, "ncurses 256-colour, tour"));
  std::printf("ratio bytes/slang 256-colour: %.3f\n", bytes_ratio(m256, Peer::slang));
  std::printf("ratio bytes/slang 16-colour: %.3f\n", bytes_ratio(m16, Peer::slang));
  std::printf("ratio bytes/termbox 256-colour: %.3f\n", bytes_ratio(m256, Peer::termbox));
  // This figure and its 16-colour partner are counts of frames, not quotients, despite the shared
  // prefix.
  std::printf("ratio frames-over-best-peer 256-colour: %zu\n",
              frames_over(m256.ours(), m256.best_peer, 1.0).frames_over);
  std::printf("ratio frames-over-best-peer 16-colour: %zu\n",
              frames_over(m16.ours(), m16.best_peer, 1.0).frames_over);
  std::printf("ratio cpu/termbox: %.3f\n", cpu_ratio(ours_tour, "termbox 256-colour, tour"));
  return 0;
}
