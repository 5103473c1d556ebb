#include "colours.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "cost_model.h"

namespace gq::vt {
namespace {

// Source: reference/vga-palette.tsv (hex, ansi16, xterm256 columns), by PC colour number.
struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t ansi16 = 0;  // foreground SGR; the background is 10 more
  std::uint8_t xterm256 = 0;
};

constexpr std::array<PaletteEntry, 16> vga_palette = {{
    {0x00, 0x00, 0x00, 30, 16},   // 0 black
    {0x00, 0x00, 0xAA, 34, 19},   // 1 blue
    {0x00, 0xAA, 0x00, 32, 34},   // 2 green
    {0x00, 0xAA, 0xAA, 36, 37},   // 3 cyan
    {0xAA, 0x00, 0x00, 31, 124},  // 4 red
    {0xAA, 0x00, 0xAA, 35, 127},  // 5 magenta
    {0xAA, 0x55, 0x00, 33, 130},  // 6 brown
    {0xAA, 0xAA, 0xAA, 37, 248},  // 7 light gray
    {0x55, 0x55, 0x55, 90, 240},  // 8 dark gray
    {0x55, 0x55, 0xFF, 94, 63},   // 9 light blue
    {0x55, 0xFF, 0x55, 92, 83},   // 10 light green
    {0x55, 0xFF, 0xFF, 96, 87},   // 11 light cyan
    {0xFF, 0x55, 0x55, 91, 203},  // 12 light red
    {0xFF, 0x55, 0xFF, 95, 207},  // 13 light magenta
    {0xFF, 0xFF, 0x55, 93, 227},  // 14 yellow
    {0xFF, 0xFF, 0xFF, 97, 231},  // 15 white
}};

std::string colour_code(ColourMode mode, std::size_t colour, bool background) {
  const PaletteEntry& entry = vga_palette[colour];
  std::string code;
  switch (mode) {
    case ColourMode::truecolor:
      code = background ? "48;2;" : "38;2;";
      append_number(code, entry.red);
      code += ';';
      append_number(code, entry.green);
      code += ';';
      append_number(code, entry.blue);
      break;
    case ColourMode::xterm256:
      code = background ? "48;5;" : "38;5;";
      append_number(code, entry.xterm256);
      break;
    case ColourMode::ansi16:
      append_number(code, entry.ansi16 + (background ? 10 : 0));
      break;
  }
  return code;
}

// The SGR parameters of every colour, worked out once: [mode][background][colour].
const std::array<std::array<std::array<std::string, 16>, 2>, 3>& colour_codes() {
  static const auto codes = [] {
    std::array<std::array<std::array<std::string, 16>, 2>, 3> table{};
    for (const ColourMode mode :
         {ColourMode::truecolor, ColourMode::xterm256, ColourMode::ansi16}) {
      for (std::size_t colour = 0; colour < 16; ++colour) {
        table[static_cast<std::size_t>(mode)][0][colour] = colour_code(mode, colour, false);
        table[static_cast<std::size_t>(mode)][1][colour] = colour_code(mode, colour, true);
      }
    }
    return table;
  }();
  return codes;
}

}  // namespace

void append_colour(std::string& out, ColourMode mode, int colour, bool background) {
  out += colour_codes()[static_cast<std::size_t>(mode)][background ? 1 : 0]
                       [static_cast<std::size_t>(colour)];
}

}  // namespace gq::vt
