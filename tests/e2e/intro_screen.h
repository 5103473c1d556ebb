#pragma once
// The intro in a pane: its figure is drawn at random, so a pane can only be compared with the
// script device's intro outside the figure's box, and inside it with the eight poses.

#include <chrono>
#include <optional>
#include <string>

#include "console/screen.h"
#include "console/vt/renderer.h"
#include "pane_screen.h"
#include "tmux_pane.h"

namespace gq::e2e {

// The cells of the dancing figure, 1-based.
bool in_dance_box(int column, int row);

// The pose the pane shows in the box, by its index in dance_frames; -1 when none.
int shown_pose(const PaneScreen& screen);

// The intro as the script device shows it during its first pause: the cursor on the box's
// corner (at the following key read the window is full-screen again and the cursor home).
Frame intro_frame();

// Polls until the pane shows the intro with one of the poses in the box, for at most `limit`;
// empty when it never did, with the last capture's differences in `why`.
std::optional<PaneScreen> await_intro(const TmuxPane& pane, ColourMode mode, std::chrono::milliseconds limit,
                                      std::string* why = nullptr);

}  // namespace gq::e2e
