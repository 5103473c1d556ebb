#pragma once
// The reference tables read straight from tests/fixtures/reference, so tests compare the code
// with the data rather than with a second copy of it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/pc_key.h"

namespace gq::test {

// Data rows of a .tsv file: comment lines and the header dropped, fields split on TAB only.
std::vector<std::vector<std::string>> read_tsv(const std::string& file_name);

struct TermKey {
  std::string sequence;  // the bytes, escapes resolved
  std::string key;       // a pc-scancodes.tsv key name
  std::string written;   // the sequence as the file writes it
  std::string terminals; // the terminals that send it, comma-separated
};
std::vector<TermKey> term_keys();

// pc-scancodes.tsv: key name -> the PC key its bytes make.
std::map<std::string, PcKey> pc_keys();

struct VgaColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  int ansi16 = 0;
  int xterm256 = 0;
};
std::vector<VgaColour> vga_palette();

// cp437.tsv: the Unicode character of each code.
std::vector<char32_t> cp437_unicode();

}  // namespace gq::test
