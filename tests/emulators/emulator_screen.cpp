/*
 * Turns a driver's text dump into an EmulatorScreen and compares it, cell by cell, with a console
 * frame. Parsing is strict: a dump whose header, row count or cell count does not fit throws, so a
 * broken dump cannot pass for a drawing mistake. The comparison instead collects its findings as
 * text and goes on, and describe() shortens that list for a message. Expected colours come from
 * the reference palette, converted to the form the colour mode writes.
 */
#include "emulator_screen.h"

#include <sstream>
#include <stdexcept>

#include "terminal/reference_tables.h"

namespace gq::test {
namespace {

// Empty fields are kept, so "a::b" gives three parts and empty text gives one empty part. The
// field and cell counts checked by the callers depend on this.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    parts.emplace_back(
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// "d" is the terminal's default colour. Otherwise the first letter picks the kind and the number
// base: "rff8000" is the RGB value 0xFF8000 in hex, while another letter means a decimal palette
// index.
EmulatorColour parse_colour(const std::string& token) {
  if (token == "d") return {};
  if (token.size() < 2) throw std::runtime_error("bad colour " + token);
  const auto value =
      static_cast<std::uint32_t>(std::stoul(token.substr(1), nullptr, token[0] == 'r' ? 16 : 10));
  return {token[0] == 'r' ? EmulatorColour::Kind::rgb : EmulatorColour::Kind::palette, value};
}

// "TEXT:FG:BG:BLINK:WIDTH"
EmulatorCell parse_cell(const std::string& token) {
  const std::vector<std::string> fields = split(token, ':');
  if (fields.size() != 5) throw std::runtime_error("bad cell " + token);
  EmulatorCell cell;
  // "-" stands for a cell without text. Otherwise the code points are in hex, joined by "+", so
  // "65+301" is an e with a combining acute accent in one cell.
  if (fields[0] != "-") {
    for (const std::string& code : split(fields[0], '+'))
      cell.text += static_cast<char32_t>(std::stoul(code, nullptr, 16));
  }
  cell.fg = parse_colour(fields[1]);
  cell.bg = parse_colour(fields[2]);
  cell.blink = fields[3] == "1";
  cell.width = std::stoi(fields[4]);
  return cell;
}

std::string colour_text(const EmulatorColour& colour) {
  std::ostringstream text;
  switch (colour.kind) {
    case EmulatorColour::Kind::terminal_default:
      return "default";
    case EmulatorColour::Kind::palette:
      text << "index " << colour.value;
      break;
    case EmulatorColour::Kind::rgb:
      text << "#" << std::hex << colour.value;
      break;
  }
  return text.str();
}

std::string code_points(const std::u32string& text) {
  if (text.empty()) return "nothing";
  std::ostringstream out;
  for (const char32_t c : text)
    out << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c) << ' ';
  return out.str();
}

// These three code page 437 glyphs draw no pixels, so their foreground and blink cannot be seen.
bool is_blank_glyph(std::uint8_t glyph) { return glyph == 0 || glyph == ' ' || glyph == 255; }

}  // namespace

EmulatorScreen parse_driver_screen(std::string_view header,
                                   const std::vector<std::string>& row_lines) {
  std::istringstream in{std::string(header)};
  std::string word;
  EmulatorScreen screen;
  int visible = 0;
  int idle = 0;
  int bracketed = 0;
  in >> word >> screen.columns >> screen.rows >> screen.cursor.column >> screen.cursor.row >>
      visible >> idle >> bracketed;
  // A failed extraction makes those after it fail too, so one test covers the whole header.
  if (!in || word != "screen")
    throw std::runtime_error("bad screen header: " + std::string(header));
  screen.cursor_visible = visible != 0;
  screen.idle = idle != 0;
  screen.pastes_bracketed = bracketed != 0;
  if (row_lines.size() != static_cast<std::size_t>(screen.rows))
    throw std::runtime_error("wrong number of rows");
  for (const std::string& line : row_lines) {
    const std::vector<std::string> tokens = split(line, ' ');
    if (tokens.size() != static_cast<std::size_t>(screen.columns))
      throw std::runtime_error("wrong number of cells");
    // Cells are appended row by row from the left, the order EmulatorScreen::cell() computes its
    // index from.
    for (const std::string& token : tokens) screen.cells.push_back(parse_cell(token));
  }
  return screen;
}

// Takes a colour from 0 to 15; at() throws for one outside the table.
EmulatorColour expected_colour(int pc_colour, ColourMode mode) {
  static const std::vector<VgaColour> palette = vga_palette();
  const VgaColour& entry = palette.at(static_cast<std::size_t>(pc_colour));
  switch (mode) {
    case ColourMode::truecolor:
      // Packs the channels as 0xRRGGBB: red 170, green 85, blue 0 gives 0xAA5500.
      return {EmulatorColour::Kind::rgb,
              (std::uint32_t{entry.red} << 16) | (std::uint32_t{entry.green} << 8) | entry.blue};
    case ColourMode::xterm256:
      return {EmulatorColour::Kind::palette, static_cast<std::uint32_t>(entry.xterm256)};
    case ColourMode::ansi16:
      break;
  }
  // The table holds SGR foreground codes, while the emulator reports palette indexes: 30-37 become
  // 0-7 and 90-97 become 8-15, so 93 gives 11. Background colours use the same index.
  const int index = entry.ansi16 >= 90 ? entry.ansi16 - 90 + 8 : entry.ansi16 - 30;
  return {EmulatorColour::Kind::palette, static_cast<std::uint32_t>(index)};
}

std::vector<std::string> differences(const EmulatorScreen& screen, const Frame& frame,
                                     ColourMode mode) {
  static const std::vector<char32_t> unicode = cp437_unicode();
  std::vector<std::string> problems;
  // Ends here because the loops below would not reach every cell of the frame on a smaller screen.
  if (screen.columns < screen_columns || screen.rows < screen_rows)
    return {"the terminal is smaller than 80x25"};
  const auto report = [&](int column, int row, const std::string& what) {
    problems.push_back("column " + std::to_string(column) + " row " + std::to_string(row) + ": " +
                       what);
  };
  // Covers the emulator's whole screen, not just 80x25, so that output straying past the console's
  // area is found.
  for (int row = 1; row <= screen.rows; ++row) {
    for (int column = 1; column <= screen.columns; ++column) {
      const EmulatorCell& cell = screen.cell(column, row);
      if (row > screen_rows || column > screen_columns) {
        const bool empty = (cell.text.empty() || cell.text == U" ") &&
                           cell.bg.kind == EmulatorColour::Kind::terminal_default;
        if (!empty) report(column, row, "drawn outside the 80x25 area: " + code_points(cell.text));
        continue;
      }
      // The frame stores two bytes a cell, the glyph and then its attribute.
      const std::uint8_t glyph = frame.cells[cell_offset(column, row)];
      const std::uint8_t attribute = frame.cells[cell_offset(column, row) + 1];
      const std::u32string expected(1, unicode.at(glyph));
      // An erased cell holds nothing and shows as a blank.
      if (cell.text != expected && !(expected == U" " && cell.text.empty())) {
        report(column, row, "glyph " + std::to_string(glyph) + " shows " + code_points(cell.text));
      }
      if (cell.width != 1) report(column, row, "width " + std::to_string(cell.width));
      // Bits 4-6 of the attribute are the background, bit 7 is blink and the low four bits are the
      // foreground: 0x9E is colour 14 on colour 1, blinking. Masking with 0x07 keeps the blink bit
      // out of the background.
      const EmulatorColour bg = expected_colour((attribute >> 4) & 0x07, mode);
      if (cell.bg != bg)
        report(column, row,
               "background " + colour_text(cell.bg) + " instead of " + colour_text(bg));
      // The background has been checked by now, as it shows even behind a blank.
      if (is_blank_glyph(glyph)) continue;
      const EmulatorColour fg = expected_colour(attribute & 0x0F, mode);
      if (cell.fg != fg)
        report(column, row,
               "foreground " + colour_text(cell.fg) + " instead of " + colour_text(fg));
      if (cell.blink != ((attribute & 0x80) != 0))
        report(column, row, cell.blink ? "blinks" : "does not blink");
    }
  }
  if (screen.cursor != frame.cursor) {
    problems.push_back("cursor at column " + std::to_string(screen.cursor.column) + " row " +
                       std::to_string(screen.cursor.row) + " instead of column " +
                       std::to_string(frame.cursor.column) + " row " +
                       std::to_string(frame.cursor.row));
  }
  if (!screen.cursor_visible) problems.push_back("cursor hidden");
  return problems;
}

std::string describe(const std::vector<std::string>& problems) {
  std::string text;
  // Eleven problems give eight lines and then "... 3 more"; exactly eight give no such line.
  for (std::size_t i = 0; i < problems.size() && i < 8; ++i) text += "\n  " + problems[i];
  if (problems.size() > 8) text += "\n  ... " + std::to_string(problems.size() - 8) + " more";
  return text;
}

}  // namespace gq::test
