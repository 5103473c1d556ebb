/*
 * Compares a screenshot with a console frame by sampling one pixel at the centre of each cell and
 * reporting the mismatches as text. The frame gives each cell a glyph byte and an attribute byte;
 * the glyph decides which test its pixel must pass, and the ColourCheck decides which 16 colours
 * count and how strictly. Colours are compared as squared RGB distances, so the tolerances below
 * are squares too.
 */
#include "screenshot_match.h"

#include <array>
#include <cstdio>

#include "terminal/reference_tables.h"

namespace gq::test {
namespace {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// The shifts bind tighter than the masks, so 0xAA5500 gives 170, 85, 0.
Rgb rgb_of(std::uint32_t pixel) {
  return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

// The table is built on the first call and kept; an entry the palette has no row for stays black.
const std::array<Rgb, 16>& vga() {
  static const std::array<Rgb, 16> colours = [] {
    std::array<Rgb, 16> table{};
    const std::vector<VgaColour> palette = vga_palette();
    for (std::size_t i = 0; i < table.size() && i < palette.size(); ++i)
      table[i] = {palette[i].red, palette[i].green, palette[i].blue};
    return table;
  }();
  return colours;
}

int distance_squared(const Rgb& a, const Rgb& b) {
  const int r = a.red - b.red;
  const int g = a.green - b.green;
  const int bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

// The strict comparison gives a tie to the lower colour number.
int nearest_vga(const Rgb& colour) {
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (distance_squared(colour, vga()[static_cast<std::size_t>(i)]) <
        distance_squared(colour, vga()[static_cast<std::size_t>(best)]))
      best = i;
  }
  return best;
}

// The colours a PC colour is drawn in: VGA's, or a terminal's own through the SGR it is
// written with (reference/vga-palette.tsv's ansi16 column).
std::array<Rgb, 16> drawn_colours(ColourCheck check, const AnsiPalette& own) {
  if (check != ColourCheck::own_palette) return vga();
  std::array<Rgb, 16> colours{};
  const std::vector<VgaColour> palette = vga_palette();
  for (std::size_t i = 0; i < colours.size() && i < palette.size(); ++i) {
    const int sgr = palette[i].ansi16;
    // SGR 30-37 map to 0-7 and 90-97 to 8-15: 31 gives 1, 94 gives 12.
    const std::size_t ansi = static_cast<std::size_t>(sgr >= 90 ? sgr - 90 + 8 : sgr - 30);
    colours[i] = rgb_of(own[ansi]);
  }
  return colours;
}

// A renderer may round a channel by one or two.
bool same_colour(const Rgb& a, const Rgb& b) { return distance_squared(a, b) <= 12; }

// On the segment from one colour to the other, give or take the rounding of the blend.
bool between(const Rgb& pixel, const Rgb& a, const Rgb& b) {
  const double dr = b.red - a.red;
  const double dg = b.green - a.green;
  const double db = b.blue - a.blue;
  const double length = dr * dr + dg * dg + db * db;
  // t is how far along the segment the pixel's projection falls, clamped to its ends. Halfway from
  // black to 170,170,170, a pixel of 85,85,85 gives 43350 / 86700 = 0.5. When both colours are
  // equal, t stays 0 and the test is a plain distance to that colour.
  double t = 0;
  if (length > 0) {
    t = ((pixel.red - a.red) * dr + (pixel.green - a.green) * dg + (pixel.blue - a.blue) * db) / length;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
  }
  const double er = a.red + t * dr - pixel.red;
  const double eg = a.green + t * dg - pixel.green;
  const double eb = a.blue + t * db - pixel.blue;
  // 75 is 3 * 5 * 5: five off in every channel still passes.
  return er * er + eg * eg + eb * eb <= 75;
}

bool is_blank(std::uint8_t glyph) { return glyph == 0 || glyph == ' ' || glyph == 255; }

std::string hex(std::uint32_t pixel) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%06X", pixel & 0xFFFFFF);
  return text.data();
}

}  // namespace

// Integer division leaves any remainder as an uncompared strip at the right and bottom: 484 pixels
// over 80 columns give cells 6 wide and 4 pixels over.
CellGrid grid_of(const WindowArea& window) {
  return {window.x, window.y, window.width / screen_columns, window.height / screen_rows};
}

std::vector<std::string> screenshot_differences(const Image& image, const CellGrid& grid,
                                                const Frame& frame, ColourCheck check,
                                                const CellMask& skip, const AnsiPalette& own,
                                                bool ascii_glyphs) {
  const std::array<Rgb, 16> drawn = drawn_colours(check, own);
  const auto colour = [&](int pc) { return drawn[static_cast<std::size_t>(pc)]; };
  std::vector<std::string> problems;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      if (skip && skip(column, row)) continue;
      const std::size_t at = cell_offset(column, row);
      const std::uint8_t glyph = frame.cells[at];
      const std::uint8_t attribute = frame.cells[at + 1];
      // Attribute 0x9E, for example, is foreground 14 on background 1, blinking: the top bit is
      // the blink flag, so only three bits remain for the background.
      const int fg = attribute & 0x0F;
      const int bg = (attribute >> 4) & 0x07;
      const bool blinks = (attribute & 0x80) != 0;
      // Columns and rows count from 1: with x 0 and cells 6 wide, column 3 is read at 12 + 3 = 15.
      const std::uint32_t pixel = image.pixel(grid.x + (column - 1) * grid.cell_width + grid.cell_width / 2,
                                              grid.y + (row - 1) * grid.cell_height + grid.cell_height / 2);
      const Rgb shown = rgb_of(pixel);
      const auto looks_like = [&](int pc) {
        return check == ColourCheck::nearest_vga ? nearest_vga(shown) == pc : same_colour(shown, colour(pc));
      };
      // Stays true for an ordinary glyph under nearest_vga: a smoothed edge is a blend, whose
      // nearest VGA colour may be neither of the two.
      bool right = true;
      std::string wanted;
      if (is_blank(glyph)) {
        right = looks_like(bg);
        wanted = "background " + std::to_string(bg);
      } else if (glyph == 219 && !ascii_glyphs) {
        right = looks_like(fg) || (blinks && looks_like(bg));
        wanted = "foreground " + std::to_string(fg);
      } else if (check != ColourCheck::nearest_vga) {
        right = between(shown, colour(bg), colour(fg));
        wanted = "between " + std::to_string(bg) + " and " + std::to_string(fg);
      }
      if (!right) {
        problems.push_back("cell " + std::to_string(column) + "," + std::to_string(row) + " glyph " +
                           std::to_string(glyph) + ": shows #" + hex(pixel) + ", wanted " + wanted);
      }
    }
  }
  return problems;
}

}  // namespace gq::test
