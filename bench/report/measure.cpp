#include "measure.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/pty_sink.h"
#include "lower_bound/lower_bound.h"
#include "ncurses/ncurses_screen.h"

namespace gq::bench {

std::vector<std::size_t> ours_frame_bytes(const std::vector<Frame>& frames, OursSetup setup) {
  RenderOptions options;
  options.colour_mode = setup.colour_mode;
  options.repeat_and_erase = setup.repeat_and_erase;
  options.erase_characters = setup.erase_characters;
  Renderer renderer(options);
  renderer.set_terminal_size(setup.columns, setup.rows);
  std::vector<std::size_t> bytes;
  bytes.reserve(frames.size());
  std::string out;
  for (const Frame& frame : frames) {
    out.clear();
    renderer.render(frame, out);
    bytes.push_back(out.size());
  }
  return bytes;
}

std::vector<std::size_t> ncurses_frame_bytes(const std::vector<Frame>& frames, Colours colours) {
  PtySink sink;
  NcursesScreen screen(sink.terminal_fd(), colours);
  sink.mark_frame();  // what newterm and the set-up send is not a frame
  for (const Frame& frame : frames) {
    screen.show(frame);
    sink.mark_frame();
  }
  std::vector<std::size_t> bytes = sink.take_frames();
  if (bytes.size() != frames.size() + 1)
    throw std::runtime_error("ncurses harness lost a frame mark");
  bytes.erase(bytes.begin());
  return bytes;
}

std::vector<std::size_t> lower_bound_frame_bytes(const std::vector<Frame>& frames,
                                                 Colours colours) {
  LowerBound bound(colours);
  std::vector<std::size_t> bytes;
  bytes.reserve(frames.size());
  for (const Frame& frame : frames) bytes.push_back(bound.next(frame).size());
  return bytes;
}

SeriesSummary summarise(const std::vector<std::size_t>& bytes) {
  SeriesSummary summary;
  if (bytes.empty()) return summary;
  std::vector<std::size_t> sorted = bytes;
  std::sort(sorted.begin(), sorted.end());
  for (const std::size_t b : sorted) summary.total += b;
  const auto rank = [&](double fraction) {
    const auto r =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::clamp<std::size_t>(r, 1, sorted.size()) - 1];
  };
  summary.median = rank(0.5);
  summary.p99 = rank(0.99);
  summary.max = sorted.back();
  return summary;
}

FrameExcess frames_over(const std::vector<std::size_t>& ours,
                        const std::vector<std::size_t>& reference, double limit) {
  FrameExcess excess;
  const std::size_t n = std::min(ours.size(), reference.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double ratio = reference[i] == 0
                             ? (ours[i] == 0 ? 0.0 : 1e9)
                             : static_cast<double>(ours[i]) / static_cast<double>(reference[i]);
    if (ratio > limit) ++excess.frames_over;
    if (ratio > excess.worst_ratio) {
      excess.worst_ratio = ratio;
      excess.worst_frame = i;
    }
  }
  return excess;
}

}  // namespace gq::bench
