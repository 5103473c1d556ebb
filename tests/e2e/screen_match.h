#pragma once
// What a pane must show for a frame of the console: each cell's glyph by code page 437, its
// colours in the colour mode the binary chose (the VGA colour through the reference palette,
// in the form that mode writes), blink, and the cursor.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/vt/renderer.h"
#include "pane_screen.h"
#include "tmux_pane.h"

namespace gq::e2e {

// The colour a pane must report for VGA colour 0-15 after the program wrote it in `mode`.
PaneColour pane_colour(ColourMode mode, int vga_colour);

// Cells a comparison leaves out, 1-based (the intro's dancing figure, which is random).
using CellMask = std::function<bool(int column, int row)>;

// Every way the pane differs from the frame, one line each; empty when it shows the frame.
// A blank shows no foreground, so a space's foreground and blink are not compared: a
// terminal erases cells (ECH) in the background colour alone.
std::vector<std::string> screen_differences(const PaneScreen& pane, const Frame& frame, ColourMode mode,
                                            const CellMask& skip = {});

// Polls the pane until it shows `frame`, for at most `limit`; returns the last capture's
// differences, and the capture itself through `shown`.
std::vector<std::string> await_frame(const TmuxPane& pane, const Frame& frame, ColourMode mode,
                                     const CellMask& skip = {}, PaneScreen* shown = nullptr,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5));

// The differences as a message, the first `limit` of them.
std::string summary(const std::vector<std::string>& differences, std::size_t limit = 12);

}  // namespace gq::e2e
