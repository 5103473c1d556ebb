#pragma once
// Every renderer over the same frames: bytes per frame for each, and the figures a table
// reports about a series of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/vga_colours.h"
#include "console/screen.h"
#include "console/vt/renderer.h"
#include "peers/peers.h"

namespace gq::bench {

struct OursSetup {
  ColourMode colour_mode = ColourMode::xterm256;
  bool repeat_and_erase = false;
  int columns = screen_columns;  // the terminal's size: EL and a coloured clear only in 80x25
  int rows = screen_rows;
  bool erase_characters = true;  // ECH, as the terminal device chooses for xterm-256color
};

RenderOptions options_of(OursSetup setup);
std::vector<std::size_t> ours_frame_bytes(const std::vector<Frame>& frames, OursSetup setup);
// Through a pseudo-terminal of its own, counted on the far side, as the peer writes them.
std::vector<std::size_t> peer_frame_bytes(Peer peer, const std::vector<Frame>& frames,
                                          Colours colours);
// The same, the bytes of each frame kept; [0] is what the peer sent on taking over.
std::vector<std::string> peer_frame_streams(Peer peer, const std::vector<Frame>& frames,
                                            Colours colours);
std::vector<std::size_t> lower_bound_frame_bytes(const std::vector<Frame>& frames, Colours colours);
std::vector<std::size_t> greedy_frame_bytes(const std::vector<Frame>& frames, Colours colours);

struct SeriesSummary {
  std::uint64_t total = 0;
  std::size_t median = 0;
  std::size_t p99 = 0;  // nearest rank
  std::size_t max = 0;
};
SeriesSummary summarise(const std::vector<std::size_t>& bytes);

// Frames where `ours` sends more than `limit` times what `reference` sends for the same
// frame, and the worst of them.
struct FrameExcess {
  std::size_t frames_over = 0;
  std::size_t worst_frame = 0;
  double worst_ratio = 0;
};
FrameExcess frames_over(const std::vector<std::size_t>& ours,
                        const std::vector<std::size_t>& reference, double limit);

}  // namespace gq::bench
