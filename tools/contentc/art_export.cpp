#include <algorithm>
#include <array>

#include "art.h"

namespace gq::contentc {
namespace {

constexpr std::uint8_t blank = 32;
constexpr std::uint8_t default_attribute = 0x07;
constexpr std::size_t columns = static_cast<std::size_t>(screen_columns);
constexpr std::size_t rows = static_cast<std::size_t>(screen_rows);
constexpr std::string_view font_name = "IBM VGA";

Sauce sauce_for(const PictureCredit& credit, std::string_view date, std::size_t content_size) {
  Sauce sauce;
  sauce.title = credit.title;
  sauce.author = credit.author;
  sauce.group = credit.group;
  sauce.date = std::string(date);
  sauce.file_size = static_cast<std::uint32_t>(content_size);
  // Our pictures blink (bit 7), so iCE colours stay off; the VGA font is 9 pixels wide.
  sauce.flags = sauce_flag::nine_pixel_font;
  sauce.font = std::string(font_name);
  return sauce;
}

std::string with_sauce(std::string content, const Sauce& sauce) {
  content += '\x1A';
  return content + sauce_bytes(sauce);
}

// The SGR that takes the terminal from attribute `from` to `to`: changes only, or a reset and
// the whole attribute when bold or blink must go (the PC's ANSI driver and the art's viewers
// know no SGR 22 or 25); whichever is shorter. The colours are always named, since a
// terminal's own defaults after a reset need not be grey on black.
std::string sgr(std::uint8_t from, std::uint8_t to) {
  if (from == to) return "";
  const auto colour = [](int base, int vga) {
    return std::to_string(base + ansi_vga_swap[static_cast<std::size_t>(vga & 7)]);
  };
  const bool bold = (to & 0x08) != 0, blink = (to & 0x80) != 0;
  const int fg = to & 0x07, bg = (to >> 4) & 0x07;
  std::vector<std::string> reset = {"0"};
  if (bold) reset.push_back("1");
  if (blink) reset.push_back("5");
  reset.push_back(colour(30, fg));
  reset.push_back(colour(40, bg));
  std::vector<std::string> change;
  const bool can_change = !((from & 0x08) && !bold) && !((from & 0x80) && !blink);
  if (can_change) {
    if (bold && !(from & 0x08)) change.push_back("1");
    if (blink && !(from & 0x80)) change.push_back("5");
    if (fg != (from & 0x07)) change.push_back(colour(30, fg));
    if (bg != ((from >> 4) & 0x07)) change.push_back(colour(40, bg));
  }
  const auto join = [](const std::vector<std::string>& parameters) {
    std::string out = "\x1b[";
    for (std::size_t k = 0; k < parameters.size(); ++k) out += (k ? ";" : "") + parameters[k];
    return out + "m";
  };
  if (!can_change) return join(reset);
  const std::string a = join(change), b = join(reset);
  return a.size() <= b.size() ? a : b;
}

bool is_default(const ScreenImage& image, std::size_t cell) {
  return image[cell * 2] == blank && image[cell * 2 + 1] == default_attribute;
}

// One row of cells. A row written through column 80 leaves a terminal's cursor waiting to
// wrap while a PC console has wrapped already; so no CR LF follows it, and the next row
// starts with a written cell, which both then put at its column 1.
void ansi_row(const ScreenImage& image, std::size_t row, bool after_full_row, std::string& out,
              std::uint8_t& pen, bool& full) {
  const std::size_t first = row * columns;
  std::size_t end = columns;
  while (end > 0 && is_default(image, first + end - 1)) --end;
  if (after_full_row) end = std::max<std::size_t>(end, 1);
  for (std::size_t column = 0; column < end;) {
    const std::size_t cell = first + column;
    if (is_default(image, cell) && !(after_full_row && column == 0)) {
      std::size_t run = 1;
      while (column + run < end && is_default(image, cell + run)) ++run;
      // Blanks or a cursor move, whichever costs less with the colours the next cell needs.
      const std::string move = run == 1 ? "\x1b[C" : "\x1b[" + std::to_string(run) + "C";
      const std::uint8_t next = column + run < end ? image[(cell + run) * 2 + 1] : pen;
      const std::string spaces = sgr(pen, default_attribute) + std::string(run, ' ');
      if (spaces.size() + sgr(default_attribute, next).size() <=
          move.size() + sgr(pen, next).size()) {
        out += spaces;
        pen = default_attribute;
      } else {
        out += move;
      }
      column += run;
      continue;
    }
    out += sgr(pen, image[cell * 2 + 1]);
    pen = image[cell * 2 + 1];
    out += static_cast<char>(image[cell * 2]);
    ++column;
  }
  full = end == columns;
}

std::string type_of(const Sauce& sauce) {
  if (sauce.data_type == sauce_type::binary_text) return "BinaryText";
  if (sauce.data_type == sauce_type::character && sauce.file_type == sauce_type::ansi) {
    return "ANSi";
  }
  return "data type " + std::to_string(sauce.data_type);
}

}  // namespace

std::string export_bin(const ScreenImage& image, const PictureCredit& credit,
                       std::string_view date) {
  std::string cells(image.begin(), image.end());
  Sauce sauce = sauce_for(credit, date, cells.size());
  sauce.data_type = sauce_type::binary_text;
  sauce.file_type = static_cast<std::uint8_t>(columns / 2);
  return with_sauce(std::move(cells), sauce);
}

std::string export_ansi(const ScreenImage& image, const PictureCredit& credit,
                        std::string_view date) {
  // Grey on black on a screen cleared in that black, which the skipped blanks rely on.
  std::string out = "\x1b[0;37;40m\x1b[2J\x1b[H";
  std::uint8_t pen = default_attribute;
  bool full = false;
  for (std::size_t row = 0; row < rows; ++row) {
    const bool after_full_row = full;
    ansi_row(image, row, after_full_row, out, pen, full);
    if (!full && row + 1 < rows) out += "\r\n";
  }
  // The terminal's own colours back, and the cursor under the picture for what follows.
  out += "\x1b[0m\r\n";
  Sauce sauce = sauce_for(credit, date, out.size());
  sauce.data_type = sauce_type::character;
  sauce.file_type = sauce_type::ansi;
  sauce.width = static_cast<std::uint16_t>(columns);
  sauce.height = static_cast<std::uint16_t>(rows);
  return with_sauce(std::move(out), sauce);
}

int first_control_cell(const ScreenImage& image) {
  for (std::size_t cell = 0; cell < screen_cells; ++cell) {
    const std::uint8_t glyph = image[cell * 2];
    if (glyph < 0x20 || glyph == 0x7F) return static_cast<int>(cell);
  }
  return -1;
}

std::string art_index(std::string_view heading, const std::vector<ArtFile>& files) {
  std::string out = std::string(heading) + "\r\n";
  std::string last_stem;
  for (const ArtFile& file : files) {
    Diagnostics ignored;
    const auto split = split_sauce(file.name, file.bytes, ignored);
    if (!split || !split->sauce) continue;
    const Sauce& sauce = *split->sauce;
    const std::string stem = file.name.substr(0, file.name.find_last_of('.'));
    // One entry per picture, then each of its files with the type its record gives.
    if (stem != last_stem) {
      out += "\r\n" + (sauce.title.empty() ? stem : sauce.title) + "\r\n";
      const bool credited = !sauce.author.empty() || !sauce.group.empty();
      out += credited ? "  by " + sauce.author + " of " + sauce.group + ", " + sauce.date + "\r\n"
                      : "  uncredited, " + sauce.date + "\r\n";
    }
    const int width =
        sauce.data_type == sauce_type::binary_text ? sauce.file_type * 2 : sauce.width;
    const int height = sauce.data_type == sauce_type::binary_text ? 25 : sauce.height;
    out += "  " + file.name + "  " + type_of(sauce) + " " + std::to_string(width) + "x" +
           std::to_string(height) +
           ((sauce.flags & sauce_flag::ice_colours) ? ", iCE colours" : ", blink") + "\r\n";
    last_stem = stem;
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> export_art(
    const Content& content, std::string_view date, Diagnostics& diagnostics) {
  std::vector<ArtFile> files;
  for (std::size_t number = 0; number < picture_count; ++number) {
    const ScreenImage& image = content.pictures[number];
    const int cell = first_control_cell(image);
    if (cell >= 0) {
      diagnostics.error_at_byte(
          content.picture_paths[number], -1, cell / screen_columns + 1, cell % screen_columns + 1,
          "character " + std::to_string(image[static_cast<std::size_t>(cell) * 2]) +
              " is a control code, which an .ans file cannot carry to a terminal");
      continue;
    }
    const PictureCredit& credit = content.credits[number];
    files.push_back({credit.name + ".bin", export_bin(image, credit, date)});
    files.push_back({credit.name + ".ans", export_ansi(image, credit, date)});
  }
  if (!diagnostics.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(files.size() + 1);
  for (const ArtFile& file : files) out.emplace_back(file.name, file.bytes);
  out.emplace_back("FILE_ID.DIZ",
                   art_index("The art of the issue: " + std::to_string(picture_count) +
                                 " pictures, 80x25, as .ans and .bin with SAUCE",
                             files));
  return out;
}

}  // namespace gq::contentc
