#pragma once
// Scroll planning: whether rows of the new frame are rows the terminal already shows, moved
// up or down, and which band a scroll region would move to save the most drawing.

#include <array>
#include <optional>

#include "renderer.h"

namespace gq::vt {

// Rows [top, bottom] whose content moved up by `shift` rows (down when negative).
struct ScrollBand {
  int top = 0;
  int bottom = 0;
  int shift = 0;
};

// Cells of each row that need drawing, as the terminal shows it now; [0] unused.
using RowCosts = std::array<int, screen_rows + 1>;

RowCosts plain_costs(const ShownScreen& shown, const Frame& frame);

// For each voted shift, the band that leaves the fewest cells to draw, counting the rows the
// shift brings in; the best of them. A candidate only: the caller keeps it if it costs less.
std::optional<ScrollBand> find_scroll(const ShownScreen& shown, const Frame& frame,
                                      const RowCosts& costs);

}  // namespace gq::vt
