/*
 * Decides whether a tmux pane shows the intro although its figure differs from run to run. The
 * expected frame comes from running the magazine on a probe device, and await_frame compares it
 * with the pane while skipping the figure's box. The box is then matched against the known poses,
 * and both checks must hold for the same capture.
 */
#include "intro_screen.h"

#include "app/intro.h"
#include "app/magazine.h"
#include "console/cp437.h"
#include "screen_match.h"
#include "support/probe_device.h"

namespace gq::e2e {

// Five columns by three rows, the same cells shown_pose reads; change both together, or some cells
// go unchecked.
bool in_dance_box(int column, int row) { return row >= 10 && row <= 12 && column >= 36 && column <= 40; }

int shown_pose(const PaneScreen& screen) {
  for (std::size_t pose = 0; pose < dance_frames.size(); ++pose) {
    const DanceFrame& frame = dance_frames[pose];
    bool same = true;
    for (int k = 0; k < 5; ++k) {
      const auto at = static_cast<std::size_t>(k);
      same = same && screen.at(36 + k, 10).glyph == cp437_to_unicode[frame.top[at]] &&
             screen.at(36 + k, 11).glyph == cp437_to_unicode[frame.middle[at]] &&
             screen.at(36 + k, 12).glyph == cp437_to_unicode[frame.bottom[at]];
    }
    if (same) return static_cast<int>(pose);
  }
  return -1;
}

// A run that recorded no delay gives a default Frame.
Frame intro_frame() {
  test::ProbeDevice device;
  device.script.type({keys::space});
  run_magazine(device);
  return device.delay_frames().empty() ? Frame{} : device.delay_frames().front();
}

std::optional<PaneScreen> await_intro(const TmuxPane& pane, ColourMode mode, std::chrono::milliseconds limit,
                                      std::string* why) {
  const Frame intro = intro_frame();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    PaneScreen screen;
    const std::vector<std::string> differences = await_frame(pane, intro, mode, in_dance_box, &screen, limit);
    // The surroundings can match while the box holds no pose; the loop then captures again.
    if (differences.empty() && shown_pose(screen) >= 0) return screen;
    if (std::chrono::steady_clock::now() > deadline) {
      if (why != nullptr) *why = summary(differences) + "\npose " + std::to_string(shown_pose(screen));
      return std::nullopt;
    }
  }
}

}  // namespace gq::e2e
