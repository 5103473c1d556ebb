/*
 * Turns the text of a tmux capture into a grid of cells and turns colours and glyphs back into
 * text for messages. parse_capture cuts the text into rows and hands each to parse_row, which
 * feeds escape sequences to apply_sgr and decodes everything else as one glyph per cell. One Pen
 * passes through all rows, so they must be parsed in order from the top. Input that does not fit
 * is noted in the screen's problems and parsing goes on where it can, so a caller has to look at
 * that list as well as at the cells.
 */
#include "pane_screen.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>

namespace gq::e2e {
namespace {

// The attributes in force for the next glyph. The default state is what SGR 0 returns to;
// parse_row copies the pen into each cell it fills.
struct Pen {
  PaneColour fg{};
  PaneColour bg{};
  bool blink = false;
  std::uint16_t other = 0;
};

// Splits at each separator and yields at least one value: an empty body gives {0}, so a bare ESC[m
// acts as a reset, and "1;" gives {1, 0}.
std::vector<int> sgr_parameters(std::string_view body) {
  std::vector<int> parameters;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(body.find_first_of(";:", at), body.size());
    int value = 0;  // an empty parameter is 0
    std::from_chars(body.data() + at, body.data() + end, value);
    parameters.push_back(value);
    if (end >= body.size()) return parameters;
    at = end + 1;
  }
}

// 38 / 48 followed by 5;n or 2;r;g;b. Returns the parameters used after the 38 / 48.
std::optional<PaneColour> extended_colour(const std::vector<int>& p, std::size_t i, std::size_t& used) {
  // The bounds test comes first, so a sequence cut short, such as 38;5 with no index, gives no
  // colour instead of reading past the end.
  if (i + 2 < p.size() && p[i + 1] == 5) {
    used = 2;
    return PaneColour{PaneColour::Kind::indexed, static_cast<std::uint32_t>(p[i + 2])};
  }
  if (i + 4 < p.size() && p[i + 1] == 2) {
    used = 4;
    const auto channel = [&](std::size_t k) { return static_cast<std::uint32_t>(p[k] & 0xFF); };
    return PaneColour{PaneColour::Kind::rgb, channel(i + 2) << 16 | channel(i + 3) << 8 | channel(i + 4)};
  }
  return std::nullopt;
}

// Applies the parameters from left to right, so later ones win: 31;0 ends with the default pen.
// Parameters ahead of a malformed colour have already taken effect when it returns.
void apply_sgr(Pen& pen, std::string_view body, std::vector<std::string>& problems) {
  const std::vector<int> p = sgr_parameters(body);
  const auto ansi = [](int index) { return PaneColour{PaneColour::Kind::ansi, static_cast<std::uint32_t>(index)}; };
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) {
      pen = Pen{};
    } else if (n == 5 || n == 6) {
      pen.blink = true;
    } else if (n == 25) {
      pen.blink = false;
    } else if (n >= 30 && n <= 37) {
      pen.fg = ansi(n - 30);
    } else if (n >= 90 && n <= 97) {
      // The bright colours follow the eight normal ones: 97 becomes 97 - 90 + 8 = 15.
      pen.fg = ansi(n - 90 + 8);
    } else if (n == 39) {
      pen.fg = PaneColour{};
    } else if (n >= 40 && n <= 47) {
      pen.bg = ansi(n - 40);
    } else if (n >= 100 && n <= 107) {
      pen.bg = ansi(n - 100 + 8);
    } else if (n == 49) {
      pen.bg = PaneColour{};
    } else if (n == 38 || n == 48) {
      std::size_t used = 0;
      const std::optional<PaneColour> colour = extended_colour(p, i, used);
      // Without a valid colour form there is no telling how many of the following numbers belong
      // to it, so the rest of the sequence is dropped rather than read as attributes.
      if (!colour) {
        problems.push_back("malformed SGR " + std::string(body));
        return;
      }
      (n == 38 ? pen.fg : pen.bg) = *colour;
      // Skips the colour's own numbers; the loop's ++i steps over the 38 or 48. In
      // 38;2;170;170;170;48;2;0;0;170 the first colour moves i from 0 to 4, and the next pass
      // starts at the 48 at index 5.
      i += used;
    } else {
      switch (n) {
        case 1: pen.other |= attr_bold; break;
        case 2: pen.other |= attr_faint; break;
        case 3: pen.other |= attr_italic; break;
        case 4: case 21: pen.other |= attr_underline; break;
        case 7: pen.other |= attr_reverse; break;
        case 8: pen.other |= attr_hidden; break;
        case 9: pen.other |= attr_strike; break;
        case 53: pen.other |= attr_overline; break;
        // SGR 22 is the one code that ends both bold and faint, so both bits go together.
        case 22: pen.other &= static_cast<std::uint16_t>(~(attr_bold | attr_faint)); break;
        case 23: pen.other &= static_cast<std::uint16_t>(~attr_italic); break;
        case 24: pen.other &= static_cast<std::uint16_t>(~attr_underline); break;
        case 27: pen.other &= static_cast<std::uint16_t>(~attr_reverse); break;
        case 28: pen.other &= static_cast<std::uint16_t>(~attr_hidden); break;
        case 29: pen.other &= static_cast<std::uint16_t>(~attr_strike); break;
        case 55: pen.other &= static_cast<std::uint16_t>(~attr_overline); break;
        default: problems.push_back("unknown SGR parameter " + std::to_string(n));
      }
    }
  }
}

// One UTF-8 character from `text` at `at`; advances `at`. Empty on a malformed sequence.
std::optional<char32_t> next_character(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  const std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (size == 0 || at + size > text.size()) {
    // Moving on by a single byte guarantees progress and lets decoding pick up again at the next
    // valid lead byte.
    ++at;
    return std::nullopt;
  }
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2 96
  // 88 gives 2, then 0x96, then 0x2588.
  char32_t code_point = static_cast<char32_t>(size == 1 ? lead : lead & (0x7F >> size));
  for (std::size_t k = 1; k < size; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      ++at;
      return std::nullopt;
    }
    code_point = (code_point << 6) | (byte(at + k) & 0x3F);
  }
  at += size;
  return code_point;
}

// Fills one row from column 1. Only cells that receive a glyph are marked reported; the others
// keep their defaults.
void parse_row(std::string_view line, int row, Pen& pen, PaneScreen& screen) {
  int column = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == '\033') {
      // CSI parameters then a final byte; tmux prints only SGR here.
      std::size_t end = at + 1;
      if (end < line.size() && line[end] == '[') {
        ++end;
        while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7E)) ++end;
      }
      if (end >= line.size() || line[at + 1] != '[' || line[end] != 'm') {
        screen.problems.push_back("row " + std::to_string(row) + ": unexpected escape sequence");
        // Skips the whole sequence, final byte included, so its characters do not land in cells.
        at = end + 1;
        continue;
      }
      apply_sgr(pen, line.substr(at + 2, end - at - 2), screen.problems);
      at = end + 1;
      continue;
    }
    const std::optional<char32_t> glyph = next_character(line, at);
    if (!glyph) {
      screen.problems.push_back("row " + std::to_string(row) + ": malformed UTF-8");
      continue;
    }
    // Stops at the 81st glyph, which keeps the index below inside this row and yields one problem
    // for the row, not one per extra glyph.
    if (++column > screen_columns) {
      screen.problems.push_back("row " + std::to_string(row) + " holds more than 80 cells");
      return;
    }
    PaneCell& cell = screen.cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
    cell = PaneCell{*glyph, pen.fg, pen.bg, pen.blink, pen.other, true};
  }
}

}  // namespace

std::string describe(const PaneColour& colour) {
  char text[32];
  switch (colour.kind) {
    case PaneColour::Kind::terminal_default: return "default";
    case PaneColour::Kind::ansi: std::snprintf(text, sizeof text, "ansi %u", colour.value); break;
    case PaneColour::Kind::indexed: std::snprintf(text, sizeof text, "index %u", colour.value); break;
    case PaneColour::Kind::rgb: std::snprintf(text, sizeof text, "#%06X", colour.value); break;
  }
  return text;
}

int PaneScreen::unreported_cells() const {
  int count = 0;
  for (const PaneCell& cell : cells) count += cell.reported ? 0 : 1;
  return count;
}

// A newline ends a row instead of starting one, so a final newline adds no 26th row, while an
// empty line still counts as a row.
PaneScreen parse_capture(std::string_view text) {
  PaneScreen screen;
  Pen pen;
  int row = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (++row > screen_rows) {
      screen.problems.push_back("more than 25 rows");
      break;
    }
    parse_row(text.substr(at, end - at), row, pen, screen);
    at = end + 1;
  }
  if (row < screen_rows) screen.problems.push_back("only " + std::to_string(row) + " rows");
  return screen;
}

// Fails unless three integers can be read, and leaves the screen untouched in that case. Positions
// move from 0-based to 1-based: "68 18 0" becomes column 69, row 19, hidden.
bool parse_cursor_line(std::string_view line, PaneScreen& screen) {
  std::istringstream in{std::string(line)};
  int x = -1;
  int y = -1;
  int flag = -1;
  if (!(in >> x >> y >> flag)) return false;
  screen.cursor = Cursor{x + 1, y + 1};
  screen.cursor_visible = flag == 1;
  return true;
}

std::string utf8(char32_t glyph) {
  std::string out;
  if (glyph < 0x80) {
    out += static_cast<char>(glyph);
  } else if (glyph < 0x800) {
    out += static_cast<char>(0xC0 | (glyph >> 6));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  } else if (glyph < 0x10000) {
    out += static_cast<char>(0xE0 | (glyph >> 12));
    out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (glyph >> 18));
    out += static_cast<char>(0x80 | ((glyph >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  }
  return out;
}

}  // namespace gq::e2e
