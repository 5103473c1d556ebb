/*
 * Turns a list of frames into one byte count per frame for each way of drawing them, then reduces
 * such series to figures. Our renderer, the bound and the greedy encoder are called directly,
 * while a peer writes to a PtySink and is counted between marks. Entry i of every count series
 * belongs to frames[i], which is what lets frames_over() compare two of them index by index.
 */
#include "measure.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/pty_sink.h"
#include "greedy/greedy_encoder.h"
#include "lower_bound/lower_bound.h"

namespace gq::bench {

RenderOptions options_of(OursSetup setup) {
  RenderOptions options;
  options.colour_mode = setup.colour_mode;
  options.repeat_and_erase = setup.repeat_and_erase;
  options.erase_characters = setup.erase_characters;
  options.line_feed_moves_down = true;  // as the terminal device sets its terminal
  return options;
}

std::vector<std::size_t> ours_frame_bytes(const std::vector<Frame>& frames, OursSetup setup) {
  // One renderer serves the whole series, so a frame is encoded against what the earlier ones left
  // on the screen.
  Renderer renderer(options_of(setup));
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

namespace {

// Each frame through the peer on a pseudo-terminal, frames told apart on the far side.
PtySink& replay(PtySink& sink, Peer peer, const std::vector<Frame>& frames, Colours colours) {
  // The screen is destroyed on return, after the last mark and before the caller takes the frames.
  const std::unique_ptr<PeerScreen> screen = open_peer(peer, sink.terminal_fd(), colours);
  sink.mark_frame();  // what taking over the terminal sends is not a frame
  for (const Frame& frame : frames) {
    screen->show(frame);
    sink.mark_frame();
  }
  return sink;
}

}  // namespace

std::vector<std::size_t> peer_frame_bytes(Peer peer, const std::vector<Frame>& frames,
                                          Colours colours) {
  PtySink sink;
  std::vector<std::size_t> bytes = replay(sink, peer, frames, colours).take_frames();
  // One mark follows the takeover and one each frame, so 10 frames must give 11 counts.
  if (bytes.size() != frames.size() + 1)
    throw std::runtime_error(std::string(name_of(peer)) + " harness lost a frame mark");
  // Without the takeover's entry, index i is frames[i] again.
  bytes.erase(bytes.begin());
  return bytes;
}

std::vector<std::string> peer_frame_streams(Peer peer, const std::vector<Frame>& frames,
                                            Colours colours) {
  PtySink sink(true);
  // take_frames() is called for its count alone; the result is the kept bytes.
  if (replay(sink, peer, frames, colours).take_frames().size() != frames.size() + 1)
    throw std::runtime_error(std::string(name_of(peer)) + " harness lost a frame mark");
  return sink.taken_bytes();
}

std::vector<std::size_t> lower_bound_frame_bytes(const std::vector<Frame>& frames,
                                                 Colours colours) {
  LowerBound bound(colours);
  std::vector<std::size_t> bytes;
  bytes.reserve(frames.size());
  for (const Frame& frame : frames) bytes.push_back(bound.next(frame));
  return bytes;
}

std::vector<std::size_t> greedy_frame_bytes(const std::vector<Frame>& frames, Colours colours) {
  GreedyEncoder encoder(colours);
  std::vector<std::size_t> bytes;
  bytes.reserve(frames.size());
  for (const Frame& frame : frames) bytes.push_back(encoder.next(frame).size());
  return bytes;
}

SeriesSummary summarise(const std::vector<std::size_t>& bytes) {
  SeriesSummary summary;
  if (bytes.empty()) return summary;
  std::vector<std::size_t> sorted = bytes;
  std::sort(sorted.begin(), sorted.end());
  for (const std::size_t b : sorted) summary.total += b;
  // Rounds fraction * n up to a 1-based rank; adding just under 1 leaves whole products alone. For
  // n = 5 the median is 2.5 + 0.999999, cut to 3, so sorted[2]; for n = 4 it is rank 2, the lower
  // middle.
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
    // A frame the reference sends nothing for cannot be divided by: it scores 0 if ours is empty
    // too, otherwise 1e9, which exceeds any practical limit.
    const double ratio = reference[i] == 0
                             ? (ours[i] == 0 ? 0.0 : 1e9)
                             : static_cast<double>(ours[i]) / static_cast<double>(reference[i]);
    if (ratio > limit) ++excess.frames_over;
    // Strictly greater, so the earliest of equally bad frames is kept.
    if (ratio > excess.worst_ratio) {
      excess.worst_ratio = ratio;
      excess.worst_frame = i;
    }
  }
  return excess;
}

}  // namespace gq::bench
