#pragma once
// Source text as the checks see it: lines of Unicode characters, one column per character.

#include <string>
#include <string_view>
#include <vector>

#include "contentc.h"

namespace gq::contentc {

// Stands where decoding already reported a bad byte, tab or control character, so the later
// checks skip the cell instead of reporting it twice.
inline constexpr char32_t reported = U'\uFFFD';

struct SourceLines {
  std::string path;
  std::vector<std::u32string> lines;  // column c of line l is lines[l - 1][c - 1]
};

// Splits UTF-8 text into lines on '\n' (a final '\n' ends the last line rather than opening
// another); reports malformed UTF-8, tabs and other control characters.
SourceLines decode(std::string path, std::string_view bytes, Diagnostics& diagnostics);

// Code page 437 byte for a Unicode character, or -1. Blank is 32 (not 0); U+00A0 is 255.
int cp437_from_unicode(char32_t c);

std::string utf8(char32_t c);
std::string utf8(std::u32string_view text);
// Unicode text of code page 437 bytes.
std::string utf8_from_cp437(std::string_view bytes);

// A character for a message: 'x', or '│' (U+2502) when it is not plain ASCII.
std::string describe(char32_t c);

}  // namespace gq::contentc
