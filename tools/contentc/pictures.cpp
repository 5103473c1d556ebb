/*
 * Turns the decoded lines of a .pic source into a screen image with its credit, and checks
 * finished pictures against the rules of their catalogue number. The parser goes from top to
 * bottom: credit fields, a map from legend key to attribute, glyph rows, then colour rows that
 * look their attributes up in that map. Faults go to the shared Diagnostics and parsing continues
 * where it can; a count taken at the start decides at the end whether a picture is returned.
 * Characters that decoding replaced by `reported` are passed over, so they are not reported twice.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "console/cp437.h"
#include "stages.h"

namespace gq::contentc {
namespace {

constexpr std::size_t row_count = static_cast<std::size_t>(screen_rows);
constexpr std::size_t column_count = static_cast<std::size_t>(screen_columns);

std::string hex(std::uint8_t value) {
  // Two digits and the closing NUL need three bytes; a std::uint8_t cannot print wider than "FF".
  std::array<char, 4> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%02X", static_cast<unsigned>(value));
  return buffer.data();
}

// Only ASCII letters and digits count, and the two cases are different keys. '#' is not among
// them, so a comment line can never be mistaken for a legend entry.
bool is_key(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

int hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

bool is_comment(const std::u32string& line) { return !line.empty() && line[0] == U'#'; }

using Legend = std::map<char32_t, std::uint8_t>;

// "X HH", optionally followed by blanks and a '#' comment.
void parse_legend_line(const SourceLines& source, int number, Legend& legend,
                       Diagnostics& diagnostics) {
  // `number` is the file line counted from 1, where parse_credit_line takes an index from 0. The
  // caller has skipped empty lines, so line[0] below exists.
  const std::u32string& line = source.lines[static_cast<std::size_t>(number - 1)];
  // Takes an index from 0 and reports the column from 1. An index equal to the line's length is
  // allowed and points just past its end.
  const auto fail = [&](std::size_t index, const std::string& message) {
    diagnostics.error(source.path, number, static_cast<int>(index) + 1, message);
  };
  if (line.find(reported) != std::u32string::npos) return;
  if (!is_key(line[0])) return fail(0, "a legend key is one letter or digit, not " +
                                           describe(line[0]));
  if (legend.contains(line[0])) {
    return fail(0, "legend key " + describe(line[0]) + " is defined twice");
  }
  // The key counts as defined from here on, so its cells are not reported as well.
  legend.emplace(line[0], std::uint8_t{0});
  if (line.size() < 2 || line[1] != U' ') {
    return fail(1, "expected one blank after the legend key, then the attribute in hex");
  }
  // A digit beyond the end of the line counts as -1, like a wrong one. For "a 7" the high digit is
  // 7 and the low one -1, so the report lands on index 3, column 4, where the second digit
  // belongs.
  const int high = line.size() > 2 ? hex_digit(line[2]) : -1;
  const int low = line.size() > 3 ? hex_digit(line[3]) : -1;
  if (high < 0 || low < 0) {
    return fail(high < 0 ? 2 : 3, "the attribute is a hex byte of two digits (00-FF)");
  }
  // A comment must be set off by a blank: "a 1F # sky" passes, while "a 1F#" has its rest at index
  // 4 and is refused. Trailing blanks alone give npos and pass.
  const auto rest = line.find_first_not_of(U' ', 4);
  if (rest != std::u32string::npos && (rest == 4 || line[rest] != U'#')) {
    return fail(rest, "unexpected text after the attribute (a comment starts with '#')");
  }
  // Replaces the 0 entered above. For "a 1F" the value is 1 * 16 + 15 = 31. A line that failed
  // keeps the 0, which does no harm because its error stops the picture from being returned.
  legend[line[0]] = static_cast<std::uint8_t>(high * 16 + low);
}

// ---- the credit: title, author and group before "legend:" --------------------------------

struct CreditField {
  std::u32string_view key;
  std::size_t limit;  // what the SAUCE record's field holds
  // The pointer to member lets one loop parse and store the three fields. A further field needs a
  // row in the table below and a string in PictureCredit.
  std::string PictureCredit::*member;
};
constexpr std::array<CreditField, 3> credit_fields = {{
    {U"title", 35, &PictureCredit::title},
    {U"author", 20, &PictureCredit::author},
    {U"group", 20, &PictureCredit::group},
}};

struct CreditFields {
  PictureCredit value;
  // Runs parallel to credit_fields: entry k is the file line, from 1, on which field k was first
  // seen.
  std::array<int, credit_fields.size()> line{};  // 0 while not given
};

// "key: value" with a known key; false for a line of any other form.
bool parse_credit_line(const SourceLines& source, std::size_t index, CreditFields& credit,
                       Diagnostics& diagnostics) {
  const std::u32string& line = source.lines[index];
  const int number = static_cast<int>(index) + 1;
  for (std::size_t k = 0; k < credit_fields.size(); ++k) {
    const CreditField& field = credit_fields[k];
    // The size is tested before the colon is looked up, so the index stays inside the line. The
    // colon must follow the key directly: "titles: x" has an 's' at index 5 and is not a title.
    if (!line.starts_with(field.key) || line.size() <= field.key.size() ||
        line[field.key.size()] != U':') {
      continue;
    }
    const std::string name = utf8(field.key);
    // The first value stands. Returning true tells the caller that the line was a credit line,
    // even a faulty one, so it does not stop the parse.
    if (credit.line[k] != 0) {
      diagnostics.error(source.path, number, 1,
                        "\"" + name + ":\" is given twice (first on line " +
                            std::to_string(credit.line[k]) + ")");
      return true;
    }
    // Noted before the value is examined, so a field with a bad value is not also reported as
    // absent by check_credit.
    credit.line[k] = number;
    // Skips the key, the colon and one blank: in "title: Dawn" the key has 5 characters and the
    // value starts at index 7.
    const std::size_t start = field.key.size() + 2;
    // The first test also catches an empty value, as in "title: ", and keeps the two lookups after
    // it inside the line. A second blank is refused, so a value never begins with one.
    if (line.size() <= start || line[start - 1] != U' ' || line[start] == U' ') {
      diagnostics.error(source.path, number, static_cast<int>(field.key.size()) + 2,
                        "expected one blank after \"" + name + ":\", then the " + name);
      return true;
    }
    std::string value;
    for (std::size_t column = start; column < line.size(); ++column) {
      // Code page 437 has pictures for codes 1 to 31 and 127, but in a text record these are
      // control codes, so they are refused. The -1 of an unknown character falls under the same
      // test.
      const int code = line[column] == reported ? -1 : cp437_from_unicode(line[column]);
      if (code < 32 || code == 127) {
        if (line[column] != reported) {
          diagnostics.error(source.path, number, static_cast<int>(column) + 1,
                            describe(line[column]) + " cannot stand in a SAUCE record");
        }
        // The field stays empty after the first bad character; the error already logged, here or
        // in decoding, keeps the picture from being returned.
        return true;
      }
      value.push_back(static_cast<char>(code));
    }
    // One byte is stored per character, so the length can be compared with the limit directly. The
    // report points at the first character too many: for a title that is 7 + 35 + 1 = column 43.
    if (value.size() > field.limit) {
      diagnostics.error(source.path, number, static_cast<int>(start + field.limit) + 1,
                        "the " + name + " is " + std::to_string(value.size()) +
                            " characters long; a SAUCE record holds " +
                            std::to_string(field.limit));
    }
    credit.value.*field.member = value;
    return true;
  }
  return false;
}

// Every picture is credited in its exports, so each field must be there.
void check_credit(const SourceLines& source, int legend_line, const CreditFields& credit,
                  Diagnostics& diagnostics) {
  for (std::size_t k = 0; k < credit_fields.size(); ++k) {
    // A line number of 0 is the only sign of absence; an empty value would not do, since a field
    // that was given but refused is empty too.
    if (credit.line[k] != 0) continue;
    const std::string name = utf8(credit_fields[k].key);
    diagnostics.error(source.path, legend_line, 1,
                      "missing \"" + name + ": ...\" before \"legend:\" (the picture's " +
                          name + ", as its exports credit it)");
  }
}

// Index of the first line at or after `from` that reads exactly `word`, or the line count.
std::size_t find_line(const SourceLines& source, std::size_t from, std::u32string_view word) {
  while (from < source.lines.size() && source.lines[from] != word) ++from;
  return from;
}

// Fills the character byte of each cell in one row. Cells beyond the end of a short line become
// blanks, so trailing blanks may be left out of the source.
void parse_glyph_row(const SourceLines& source, std::size_t index, std::size_t row,
                     Picture& picture, Diagnostics& diagnostics) {
  const std::u32string& line = source.lines[index];
  const int number = static_cast<int>(index) + 1;
  // Reported once, at column 81; the first 80 characters are still checked and stored.
  if (line.size() > column_count) {
    diagnostics.error(source.path, number, screen_columns + 1,
                      "glyph line is " + std::to_string(line.size()) +
                          " characters long; a row holds 80");
  }
  for (std::size_t column = 0; column < column_count; ++column) {
    // The blank stands for a cell past the line's end, one that decoding refused, and one outside
    // the code page, so the cast below never sees -1.
    int code = 32;
    if (column < line.size() && line[column] != reported) {
      code = cp437_from_unicode(line[column]);
      if (code < 0) {
        diagnostics.error(source.path, number, static_cast<int>(column) + 1,
                          describe(line[column]) + " is not in code page 437");
        code = 32;
      }
    }
    // A cell takes two bytes, character first. Row index 1, column index 2 gives (80 + 2) * 2 =
    // 164, and its attribute follows at 165.
    picture.image[(row * column_count + column) * 2] = static_cast<std::uint8_t>(code);
  }
}

// Fills the attribute bytes. Unlike a glyph line, a colour line may not be short, because no
// letter stands for a default attribute.
void parse_colour_row(const SourceLines& source, std::size_t index, std::size_t row,
                      const Legend& legend, Picture& picture, Diagnostics& diagnostics) {
  const std::u32string& line = source.lines[index];
  const int number = static_cast<int>(index) + 1;
  if (line.size() != column_count) {
    // Points at the first letter that is absent or too many: 78 letters give column 79, and 83
    // letters give column 81.
    diagnostics.error(source.path, number,
                      static_cast<int>(std::min(line.size(), column_count)) + 1,
                      "colour line has " + std::to_string(line.size()) +
                          " letters; a row needs exactly 80");
  }
  for (std::size_t column = 0; column < std::min(line.size(), column_count); ++column) {
    if (line[column] == reported) continue;
    const auto found = legend.find(line[column]);
    if (found == legend.end()) {
      diagnostics.error(source.path, number, static_cast<int>(column) + 1,
                        "colour letter " + describe(line[column]) + " is not in the legend");
      // The attribute keeps the 0 the image was initialised with, and the scan goes on to find
      // further unknown letters in the row.
      continue;
    }
    picture.image[(row * column_count + column) * 2 + 1] = found->second;
  }
}

// Reads the glyph and colour blocks after "glyphs:" at line index `glyphs`.
void parse_blocks(const SourceLines& source, std::size_t glyphs, const Legend& legend,
                  Picture& picture, Diagnostics& diagnostics) {
  // Only a line that reads exactly "colours:" ends the glyph block. The same word with blanks or
  // other characters around it is taken as part of the drawing.
  const std::size_t colours = find_line(source, glyphs + 1, U"colours:");
  // One past the last line, used to report something the file ends without.
  const int end = static_cast<int>(source.lines.size()) + 1;
  if (colours == source.lines.size()) {
    diagnostics.error(source.path, end, 1, "missing \"colours:\" after the glyph lines");
    return;
  }
  // Counts the lines between the two headers: with "glyphs:" at index 10 and "colours:" at index
  // 36 there are 36 - 10 - 1 = 25. Empty lines count as rows.
  const std::size_t glyph_rows = colours - glyphs - 1;
  if (glyph_rows != row_count) {
    diagnostics.error(source.path, static_cast<int>(colours) + 1, 1,
                      "\"glyphs:\" needs 25 lines before \"colours:\"; found " +
                          std::to_string(glyph_rows));
  }
  // A wrong count does not stop the work: the rows that exist are still checked, and the limit
  // keeps surplus lines from being written past the image.
  for (std::size_t row = 0; row < std::min(glyph_rows, row_count); ++row) {
    picture.glyph_line[row] = static_cast<int>(glyphs + 2 + row);
    parse_glyph_row(source, glyphs + 1 + row, row, picture, diagnostics);
  }
  picture.colours_header_line = static_cast<int>(colours) + 1;
  // `colours` is a valid index here because of the return above, so the subtraction cannot wrap
  // below zero.
  const std::size_t colour_rows = std::min(source.lines.size() - colours - 1, row_count);
  for (std::size_t row = 0; row < colour_rows; ++row) {
    picture.colour_line[row] = static_cast<int>(colours + 2 + row);
    parse_colour_row(source, colours + 1 + row, row, legend, picture, diagnostics);
  }
  if (colour_rows < row_count) {
    diagnostics.error(source.path, end, 1,
                      "\"colours:\" needs 25 lines; found " + std::to_string(colour_rows));
  }
  // Empty lines may follow the last row. Only the first line with text is reported, and with fewer
  // than 25 colour rows the loop does not run at all.
  for (std::size_t index = colours + 1 + row_count; index < source.lines.size(); ++index) {
    if (source.lines[index].empty()) continue;
    diagnostics.error(source.path, static_cast<int>(index) + 1, 1,
                      "text after the 25 colour lines");
    break;
  }
}

// ---- rules of single pictures ------------------------------------------------------------

class PictureRules {
 public:
  // Keeps references only, so the path, the picture and the diagnostics must outlive this object.
  PictureRules(const std::string& path, const Picture& picture, Diagnostics& diagnostics)
      : path_(path), picture_(picture), diagnostics_(diagnostics) {}

  // Columns and rows count from 1 throughout this class, as they do in the messages.
  [[nodiscard]] std::uint8_t glyph(int column, int row) const {
    return picture_.image[cell_offset(column, row)];
  }
  [[nodiscard]] std::uint8_t attribute(int column, int row) const {
    return picture_.image[cell_offset(column, row) + 1];
  }
  // A .pic source is pointed at by line and column, a picture file by the byte and the cell.
  void glyph_error(int column, int row, const std::string& message) const {
    // The line tables are filled by the .pic parser and the byte tables belong to art files, so
    // the flag must match the picture's origin or the report points nowhere useful.
    if (picture_.from_art_file) {
      return diagnostics_.error_at_byte(path_, picture_.glyph_byte[cell(column, row)], row,
                                        column, message);
    }
    diagnostics_.error(path_, picture_.glyph_line[static_cast<std::size_t>(row - 1)], column,
                       message);
  }
  void colour_error(int column, int row, const std::string& message) const {
    if (picture_.from_art_file) {
      return diagnostics_.error_at_byte(path_, picture_.attribute_byte[cell(column, row)], row,
                                        column, message);
    }
    diagnostics_.error(path_, picture_.colour_line[static_cast<std::size_t>(row - 1)], column,
                       message);
  }
  void header_error(const std::string& message) const {
    // A fault of the whole picture has no cell to point at. An art file gets no byte position, and
    // a .pic source gets the line that opens its colour block.
    if (picture_.from_art_file) return diagnostics_.error_at_byte(path_, -1, 0, 0, message);
    diagnostics_.error(path_, picture_.colours_header_line, 1, message);
  }

  // The label's characters from `column`; reports the first cell that differs.
  void label_text(int column, int row, const std::string& label) const {
    for (std::size_t k = 0; k < label.size(); ++k) {
      const int at = column + static_cast<int>(k);
      // The label holds code page 437 bytes, like the image. The cast matters for codes above 127,
      // which a signed char would make negative and so never equal to the glyph.
      const auto want = static_cast<std::uint8_t>(label[k]);
      if (glyph(at, row) == want) continue;
      glyph_error(at, row,
                  "row " + std::to_string(row) + " must show the label \"" +
                      utf8_from_cp437(label) + "\" in columns " + span(column, label.size()) +
                      "; here is " + shown(glyph(at, row)) + " where the label has " +
                      shown(want));
      // A label drawn one column off would differ in nearly all its cells, so one report is
      // enough.
      return;
    }
  }

  // Cells [first, last] of a row in one attribute; reports the first cell that differs.
  void label_colour(int first, int last, int row, std::uint8_t want,
                    const std::string& what) const {
    // Both ends are included, and a range whose end lies before its start checks nothing.
    for (int at = first; at <= last; ++at) {
      if (attribute(at, row) == want) continue;
      const std::string columns = first == last ? "column " + std::to_string(first)
                                                : "columns " + std::to_string(first) + "-" +
                                                      std::to_string(last);
      colour_error(at, row,
                   what + " (row " + std::to_string(row) + ", " + columns +
                       ") must be in attribute " + hex(want) + "; this cell has " +
                       hex(attribute(at, row)));
      return;
    }
  }

  static std::size_t cell(int column, int row) {
    // An index into the tables that have one entry per cell, not into the image with its two
    // bytes: column 3 of row 2 gives 80 + 2 = 82.
    return static_cast<std::size_t>((row - 1) * screen_columns + (column - 1));
  }
  static std::string span(int column, std::size_t length) {
    // The last column is included, so a label of 14 characters from column 55 reads "55-68".
    return std::to_string(column) + "-" + std::to_string(column + static_cast<int>(length) - 1);
  }
  static std::string shown(std::uint8_t code) {
    // Gives the picture and the number, because several codes look alike: 0, 32 and 255 all show
    // as blanks.
    std::string text = "'";
    text += utf8(cp437_to_unicode[code]);
    return text + "' (" + std::to_string(code) + ")";
  }

 private:
  const std::string& path_;
  const Picture& picture_;
  Diagnostics& diagnostics_;
};

// Each label is 14 characters long, blanks included, to fill columns 55 to 68. A text of another
// length would no longer agree with the colour range checked below.
constexpr std::array<std::string_view, 4> main_menu_labels = {
    " Introduction ", " Ware Reviews ", " ZoK Releases ", "   Credits    "};

void check_main_menu(const PictureRules& rules) {
  for (std::size_t k = 0; k < main_menu_labels.size(); ++k) {
    const int row = 19 + static_cast<int>(k);
    const std::string label(main_menu_labels[k]);
    rules.label_text(55, row, label);
    rules.label_colour(55, 68, row, 0x70, "the label \"" + label + "\"");
  }
}

// A rule may be drawn with line-drawing characters or with blocks and half blocks.
bool is_rule_glyph(std::uint8_t code) { return code >= 176 && code <= 223; }

// Checks the frame and its dividers first, since these need no labels, and then the titles between
// them.
void check_review_list(const PictureRules& rules, const Labels* labels) {
  // One report per column: a rule drawn with other characters fails on every row at once.
  for (int column : {28, 29, 51, 52}) {
    int first = 0;
    int count = 0;
    for (int row = 4; row <= 23; ++row) {
      if (is_rule_glyph(rules.glyph(column, row))) continue;
      // The count before the increment is 0 only at the first bad row. Bad rows 6, 7 and 9 give
      // first = 6 and count = 3, reported as row 6 "and in 2 more rows".
      if (count++ == 0) first = row;
    }
    if (count == 0) continue;
    rules.glyph_error(column, first,
                      "the list frame needs a line-drawing or block character (176-223) in columns "
                      "28-29 and 51-52 of rows 4-23; here is " +
                          PictureRules::shown(rules.glyph(column, first)) +
                          (count > 1 ? " (and in " + std::to_string(count - 1) +
                                           " more rows of this column)"
                                     : ""));
  }
  for (int row : {4, 23}) {
    // In code page 437, 195 and 180 are the tees that join a horizontal line to the vertical ones
    // on its left and right.
    for (auto [column, want] : {std::pair{30, 195}, std::pair{50, 180}}) {
      const auto code = static_cast<std::uint8_t>(want);
      if (rules.glyph(column, row) == code) continue;
      rules.glyph_error(column, row,
                        "the divider on row " + std::to_string(row) + " needs " +
                            PictureRules::shown(code) + " in column " + std::to_string(column) +
                            "; here is " + PictureRules::shown(rules.glyph(column, row)));
    }
  }
  if (labels == nullptr) return;
  for (std::size_t k = 0; k < labels->review_titles.size(); ++k) {
    // The 18 titles take rows 5 to 22, which lie between the dividers on rows 4 and 23.
    const int row = 5 + static_cast<int>(k);
    const std::string& label = labels->review_titles[k];
    rules.label_text(30, row, label);
    // The colour range ends with the label: 30 + size - 1 is 29 + size, so 21 characters cover
    // columns 30 to 50.
    rules.label_colour(30, 29 + static_cast<int>(label.size()), row, 0x0F,
                       "the title \"" + utf8_from_cp437(label) + "\"");
  }
}

void check_board_list(const PictureRules& rules, const Labels* labels) {
  for (int row = 18; row <= 22; ++row) {
    // The two edges enclose columns 46 to 67, which are the 22 cells of a padded board name.
    for (int column : {45, 68}) {
      if (rules.glyph(column, row) == 219) continue;
      rules.glyph_error(column, row,
                        "the board box needs '" + utf8(cp437_to_unicode[219]) +
                            "' (219) in columns 45 and 68 of rows 18-22; here is " +
                            PictureRules::shown(rules.glyph(column, row)));
    }
  }
  if (labels == nullptr) return;
  for (std::size_t k = 0; k < labels->board_names.size(); ++k) {
    const int row = 18 + static_cast<int>(k);
    const std::string& label = labels->board_names[k];
    const std::string what = "the board name \"" + utf8_from_cp437(label) + "\"";
    rules.label_text(46, row, label);
    // The first cell of the name field has an attribute of its own, so the field is checked in two
    // parts. Both belong to the same label text.
    rules.label_colour(46, 46, row, 0x7F, "the blank before " + what);
    rules.label_colour(47, 67, row, 0x78, what);
  }
}

// A horizontal stretch of neighbouring blinking cells; columns count from 1 and `last` is
// included.
struct Run {
  int row = 0;
  int first = 0;
  int last = 0;
};

void check_blink(const PictureRules& rules) {
  std::vector<Run> runs;
  int cells = 0;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      // Bit 7 of a text mode attribute makes the cell blink.
      if ((rules.attribute(column, row) & 0x80) == 0) continue;
      ++cells;
      // The row must match as well: a run ending at column 10 of row 3 would otherwise swallow a
      // cell at column 11 of row 4.
      if (!runs.empty() && runs.back().row == row && runs.back().last == column - 1) {
        runs.back().last = column;
      } else {
        runs.push_back({row, column, column});
      }
    }
  }
  // Both counts must hold, so 21 cells in a single run fail. How the cells are shared between the
  // two runs is left open.
  if (cells == 21 && runs.size() == 2) return;
  std::string where;
  for (const Run& run : runs) {
    where += (where.empty() ? ": " : ", ") + std::string("row ") + std::to_string(run.row) +
             " columns " + std::to_string(run.first) + "-" + std::to_string(run.last);
  }
  rules.header_error("picture 9 needs exactly 21 blinking cells in two horizontal runs; it has " +
                     std::to_string(cells) + " in " + std::to_string(runs.size()) + " runs" +
                     where);
}

}  // namespace

std::optional<Picture> parse_picture(const SourceLines& source, Diagnostics& diagnostics) {
  // The diagnostics may already hold reports from elsewhere, so only growth from here on counts
  // against this picture.
  const std::size_t before = diagnostics.size();
  std::size_t index = 0;
  CreditFields credit;
  for (; index < source.lines.size() && source.lines[index] != U"legend:"; ++index) {
    const std::u32string& line = source.lines[index];
    if (line.empty() || is_comment(line)) continue;
    if (!parse_credit_line(source, index, credit, diagnostics)) {
      const std::size_t colon = line.find(U':');
      // Chooses the more helpful message. "artist: X" has only small letters before the colon and
      // a blank after it, so it is named as an unknown field; "Legend:" gets the general message.
      const bool field_like =
          colon != std::u32string::npos && colon > 0 && colon + 1 < line.size() &&
          line[colon + 1] == U' ' &&
          std::all_of(line.begin(), line.begin() + static_cast<long>(colon),
                      [](char32_t c) { return c >= U'a' && c <= U'z'; });
      diagnostics.error(source.path, static_cast<int>(index) + 1, 1,
                        field_like ? "unknown field \"" + utf8(line.substr(0, colon + 1)) +
                                         "\": a picture names its title:, author: and group: "
                                         "before \"legend:\""
                                   : "expected \"legend:\" (comment lines start with '#')");
      // Stops at the first line that fits no form, so a file without a header gives one report
      // instead of one per line.
      return std::nullopt;
    }
  }
  if (index == source.lines.size()) {
    diagnostics.error(source.path, static_cast<int>(index) + 1, 1,
                      "expected \"legend:\" (comment lines start with '#')");
    return std::nullopt;
  }
  // Waits until the header is found, because the credit fields may come in any order and the
  // report needs the header's line.
  check_credit(source, static_cast<int>(index) + 1, credit, diagnostics);
  Legend legend;
  // The increment steps over "legend:" itself. The loop leaves `index` on "glyphs:", which is
  // where parse_blocks expects it.
  for (++index; index < source.lines.size() && source.lines[index] != U"glyphs:"; ++index) {
    const std::u32string& line = source.lines[index];
    if (line.empty() || is_comment(line)) continue;
    parse_legend_line(source, static_cast<int>(index) + 1, legend, diagnostics);
  }
  if (index == source.lines.size()) {
    diagnostics.error(source.path, static_cast<int>(index) + 1, 1,
                      "missing \"glyphs:\" after the legend");
    return std::nullopt;
  }
  Picture picture;
  picture.credit = credit.value;
  parse_blocks(source, index, legend, picture, diagnostics);
  // Decoding already reported any bad character; the rules would only see it as a blank.
  for (const std::u32string& line : source.lines) {
    // Decoding ran before `before` was taken, so the comparison below cannot see its reports and
    // the placeholders have to be searched for.
    if (line.find(reported) != std::u32string::npos) return std::nullopt;
  }
  if (diagnostics.size() != before) return std::nullopt;
  return picture;
}

void check_picture(int number, const std::string& path, const Picture& picture,
                   const Labels* labels, Diagnostics& diagnostics) {
  const PictureRules rules(path, picture, diagnostics);
  // A number without a case has no rules beyond the format. The main menu takes no labels because
  // its texts are fixed in this file.
  switch (number) {
    case picture::main_menu: check_main_menu(rules); break;
    case picture::review_list: check_review_list(rules, labels); break;
    case picture::board_list: check_board_list(rules, labels); break;
    case 9: check_blink(rules); break;
    default: break;
  }
}

}  // namespace gq::contentc
