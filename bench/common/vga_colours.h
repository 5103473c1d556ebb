#pragma once
// The VGA attribute colours as the benchmarks' renderers send them, from
// reference/vga-palette.tsv: the hex column as 24-bit colour, the xterm256 column, and the
// ansi16 SGR codes.

#include <array>
#include <cstdint>

namespace gq::bench {

enum class Colours { xterm256, ansi16, truecolor };

// Indexed by the PC colour 0-15 (B=1, G=2, R=4, I=8).
inline constexpr std::array<int, 16> xterm256_index = {16,  19, 34, 37, 124, 127, 130, 248,
                                                       240, 63, 83, 87, 203, 207, 227, 231};
inline constexpr std::array<int, 16> ansi16_foreground_sgr = {30, 34, 32, 36, 31, 35, 33, 37,
                                                              90, 94, 92, 96, 91, 95, 93, 97};

inline constexpr std::array<std::uint32_t, 16> vga_rgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The terminal's own colour number (0-15) behind an ansi16 code: 30-37 are 0-7, 90-97 are 8-15.
constexpr int ansi16_colour_number(int pc_colour) {
  const int sgr = ansi16_foreground_sgr[static_cast<std::size_t>(pc_colour)];
  return sgr >= 90 ? sgr - 90 + 8 : sgr - 30;
}

struct CellAttribute {
  int foreground = 0;  // 0-15
  int background = 0;  // 0-7
  bool blink = false;
};

constexpr CellAttribute split_attribute(std::uint8_t attribute) {
  return CellAttribute{attribute & 0x0F, (attribute >> 4) & 0x07, (attribute & 0x80) != 0};
}

}  // namespace gq::bench
