#pragma once
// Questions about cells that the scroll planner and the frame writer both ask.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "renderer.h"

namespace gq::vt {

inline constexpr std::size_t row_bytes = screen_columns * 2;

inline bool is_blank(std::uint8_t glyph) { return glyph == 0 || glyph == ' '; }

// Cells look the same where glyph and background agree and so do foreground and blink, which
// a blank does not show; the cursor, though, may be drawn in its cell's foreground colour.
inline bool looks_same(std::uint8_t glyph_a, std::uint8_t attr_a, std::uint8_t glyph_b,
                       std::uint8_t attr_b, bool under_cursor) {
  if (glyph_a == glyph_b && attr_a == attr_b) return true;
  return !under_cursor && is_blank(glyph_a) && is_blank(glyph_b) && ((attr_a ^ attr_b) & 0x70) == 0;
}

inline bool cursor_at(const Frame& frame, int row, int column) {
  return frame.cursor.row == row && frame.cursor.column == column;
}

inline std::size_t cell_index(int row, int column) {
  return static_cast<std::size_t>((row - 1) * screen_columns + (column - 1));
}

inline bool row_known(const ShownScreen& shown, int row) {
  const bool* first = shown.known.data() + cell_index(row, 1);
  return std::memchr(first, false, screen_columns) == nullptr;
}

// Four cells at once: equal bytes, and (for `known`) all four known.
inline constexpr std::size_t cells_per_word = 4;
inline bool same_word(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}
inline bool all_known(const bool* known) {
  std::uint32_t flags = 0;
  std::memcpy(&flags, known, sizeof flags);
  return flags == 0x01010101U;
}

}  // namespace gq::vt
