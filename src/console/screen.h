#pragma once
// The PC colour text screen's geometry and cell layout, shared by the console and its devices.

#include <array>
#include <cstddef>
#include <cstdint>

namespace gq {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr std::size_t screen_cells = screen_columns * screen_rows;
inline constexpr std::size_t screen_bytes = screen_cells * 2;

// 2000 cells row by row from the top-left, each a code page 437 character byte then an
// attribute byte: foreground bits 0-3, background bits 4-6, blink bit 7.
using ScreenImage = std::array<std::uint8_t, screen_bytes>;

// Byte offset of the character byte of the cell at a 1-based column and row.
constexpr std::size_t cell_offset(int column, int row) {
  return static_cast<std::size_t>((row - 1) * screen_columns + (column - 1)) * 2;
}

struct Cursor {
  int column = 1;  // 1-80
  int row = 1;     // 1-25
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// One presented screen: what a device shows.
struct Frame {
  ScreenImage cells{};
  Cursor cursor{};
  friend bool operator==(const Frame&, const Frame&) = default;
};

}  // namespace gq
