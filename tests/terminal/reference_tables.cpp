/*
 * Loads tab-separated reference tables from GQ_REFERENCE_DIR and converts their rows to typed
 * values. read_tsv does the file work, and each table function below it picks columns by position,
 * so reordering a file's columns breaks its reader. A file that cannot be opened or a row with too
 * few columns throws.
 */
#include "reference_tables.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gq::test {
namespace {

// Empty fields are kept so that later columns hold their positions: "a\t\tb" gives "a", "" and
// "b".
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

// term-keys.tsv escapes: \e, \xNN, \r, \n, \t; every other character is itself.
std::string unescape(const std::string& written) {
  std::string bytes;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // A backslash at the very end has no escape letter after it and stands for itself.
    if (written[i] != '\\' || i + 1 == written.size()) {
      bytes += written[i];
      continue;
    }
    const char kind = written[++i];
    switch (kind) {
      case 'e':
        bytes += '\033';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'x':
        // For \x1b, i is on the x: "1b" gives byte 27, and the skip leaves i on the last digit for
        // the loop to step past.
        bytes += static_cast<char>(std::stoi(written.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        throw std::runtime_error("unknown escape in term-keys.tsv: " + written);
    }
  }
  return bytes;
}

std::uint8_t hex_byte(const std::string& hex, std::size_t at) {
  return static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16));
}

}  // namespace

std::vector<std::vector<std::string>> read_tsv(const std::string& file_name) {
  const std::string path = std::string(GQ_REFERENCE_DIR) + "/" + file_name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool header_seen = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The first line that is neither empty nor a comment is dropped as column headings, so a table
    // without them would lose a row.
    if (!header_seen) {
      header_seen = true;
      continue;
    }
    rows.push_back(split_tabs(line));
  }
  return rows;
}

std::vector<TermKey> term_keys() {
  std::vector<TermKey> keys;
  for (const auto& row : read_tsv("term-keys.tsv")) {
    keys.push_back(TermKey{unescape(row.at(0)), row.at(1), row.at(0), row.at(2)});
  }
  return keys;
}

std::map<std::string, PcKey> pc_keys() {
  std::map<std::string, PcKey> keys;
  for (const auto& row : read_tsv("pc-scancodes.tsv")) {
    std::istringstream bytes(row.at(1));
    int first = 0;
    int second = 0;
    bytes >> first;
    // A second number makes the key extended, and the first is then ignored: "0 72" gives
    // extended_key(72). A repeated name keeps its last row.
    keys[row.at(0)] = (bytes >> second) ? extended_key(static_cast<std::uint8_t>(second))
                                        : plain_key(static_cast<std::uint8_t>(first));
  }
  return keys;
}

std::vector<VgaColour> vga_palette() {
  std::vector<VgaColour> colours;
  for (const auto& row : read_tsv("vga-palette.tsv")) {
    const std::string& hex = row.at(2);  // #RRGGBB
    // Offset 1 skips the #: "#AA5500" gives 170, 85, 0.
    colours.push_back(VgaColour{hex_byte(hex, 1), hex_byte(hex, 3), hex_byte(hex, 5),
                                std::stoi(row.at(3)), std::stoi(row.at(4))});
  }
  return colours;
}

std::vector<char32_t> cp437_unicode() {
  std::vector<char32_t> table;
  for (const auto& row : read_tsv("cp437.tsv")) {
    // An entry's index is its row's place in the file, so row order matters.
    table.push_back(static_cast<char32_t>(std::stoul(row.at(1).substr(2), nullptr, 16)));  // U+XXXX
  }
  return table;
}

}  // namespace gq::test
