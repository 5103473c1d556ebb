/*
 * Turns UTF-8 output into bytes for a terminal that takes code page 437 or plain ASCII. A table
 * built at compile time from lists of ranges gives each glyph its ASCII likeness. transcode walks
 * the text one character at a time: ASCII passes through, and the rest is decoded, searched for in
 * cp437_to_unicode and sent as its glyph byte or its likeness.
 */
#include "charset.h"

#include <array>
#include <optional>

#include "console/cp437.h"

namespace gq {
namespace {

// Both ends are included; a single glyph has first equal to last.
struct Range {
  std::uint8_t first;
  std::uint8_t last;
  char ascii;
};

// By reference/cp437.tsv: the PC's symbols for 1-31, then 127-255. Letters with accents
// lose them; lines and corners become - | + (double ones = and #), blocks and shades # and
// their lighter kin; whatever has no likeness is a blank rather than a wrong letter.
constexpr Range stand_ins[] = {
    {0x01, 0x02, 'o'}, {0x03, 0x06, '*'}, {0x07, 0x08, 'o'}, {0x09, 0x0A, 'o'},
    {0x0B, 0x0C, '*'}, {0x0D, 0x0E, 'd'}, {0x0F, 0x0F, '*'}, {0x10, 0x10, '>'},
    {0x11, 0x11, '<'}, {0x12, 0x12, '|'}, {0x13, 0x13, '!'}, {0x14, 0x14, 'P'},
    {0x15, 0x15, 'S'}, {0x16, 0x16, '_'}, {0x17, 0x17, '|'}, {0x18, 0x18, '^'},
    {0x19, 0x19, 'v'}, {0x1A, 0x1A, '>'}, {0x1B, 0x1B, '<'}, {0x1C, 0x1C, 'L'},
    {0x1D, 0x1D, '-'}, {0x1E, 0x1E, '^'}, {0x1F, 0x1F, 'v'}, {0x7F, 0x7F, '^'},
    {0x80, 0x80, 'C'}, {0x81, 0x81, 'u'}, {0x82, 0x82, 'e'}, {0x83, 0x86, 'a'},
    {0x87, 0x87, 'c'}, {0x88, 0x8A, 'e'}, {0x8B, 0x8D, 'i'}, {0x8E, 0x8F, 'A'},
    {0x90, 0x90, 'E'}, {0x91, 0x92, 'a'}, {0x93, 0x95, 'o'}, {0x96, 0x97, 'u'},
    {0x98, 0x98, 'y'}, {0x99, 0x99, 'O'}, {0x9A, 0x9A, 'U'}, {0x9B, 0x9B, 'c'},
    {0x9C, 0x9C, 'L'}, {0x9D, 0x9D, 'Y'}, {0x9E, 0x9E, 'P'}, {0x9F, 0x9F, 'f'},
    {0xA0, 0xA0, 'a'}, {0xA1, 0xA1, 'i'}, {0xA2, 0xA2, 'o'}, {0xA3, 0xA3, 'u'},
    {0xA4, 0xA5, 'n'}, {0xA6, 0xA6, 'a'}, {0xA7, 0xA7, 'o'}, {0xA8, 0xA8, '?'}, {0xA9, 0xAA, '-'},
    {0xAB, 0xAC, '%'}, {0xAD, 0xAD, '!'}, {0xAE, 0xAE, '<'}, {0xAF, 0xAF, '>'},
    {0xB0, 0xB0, '.'}, {0xB1, 0xB1, ':'}, {0xB2, 0xB2, '#'}, {0xB3, 0xB3, '|'},
    {0xB4, 0xDA, '+'}, {0xDB, 0xDF, '#'},
};

// Box pieces 0xB4-0xDA are corners and tees but for the straight ones among them.
constexpr Range straight_lines[] = {
    {0xBA, 0xBA, '|'}, {0xC4, 0xC4, '-'}, {0xCD, 0xCD, '='},
};

constexpr Range greek_and_maths[] = {
    {0xE0, 0xE0, 'a'}, {0xE1, 0xE1, 'B'}, {0xE2, 0xE2, 'G'}, {0xE3, 0xE3, 'p'},
    {0xE4, 0xE4, 'S'}, {0xE5, 0xE5, 's'}, {0xE6, 0xE6, 'u'}, {0xE7, 0xE7, 't'},
    {0xE8, 0xE8, 'F'}, {0xE9, 0xE9, 'T'}, {0xEA, 0xEA, 'O'}, {0xEB, 0xEB, 'd'},
    {0xEC, 0xEC, '8'}, {0xED, 0xED, 'f'}, {0xEE, 0xEE, 'e'}, {0xEF, 0xEF, 'n'},
};

// Stops at 0xFE, so glyph 0xFF keeps the blank the table starts with.
constexpr Range symbols[] = {
    {0xF0, 0xF0, '='}, {0xF1, 0xF1, '+'}, {0xF2, 0xF2, '>'}, {0xF3, 0xF3, '<'},
    {0xF4, 0xF5, '|'}, {0xF6, 0xF6, '/'}, {0xF7, 0xF7, '~'}, {0xF8, 0xFA, '.'},
    {0xFB, 0xFB, 'v'}, {0xFC, 0xFC, 'n'}, {0xFD, 0xFD, '2'}, {0xFE, 0xFE, '#'},
};

template <std::size_t N>
constexpr void fill(std::array<char, 256>& table, const Range (&ranges)[N]) {
  for (const Range& range : ranges) {
    // The counter is wider than a byte: an 8-bit one could never pass a last of 0xFF, and the loop
    // would not end.
    for (unsigned glyph = range.first; glyph <= range.last; ++glyph) table[glyph] = range.ascii;
  }
}

// Later fills overwrite earlier ones, so the order matters: 0xC4 first becomes + with the other
// box pieces, then - from straight_lines.
constexpr std::array<char, 256> ascii_table = [] {
  std::array<char, 256> table{};
  table.fill(' ');
  for (unsigned glyph = 0x20; glyph < 0x7F; ++glyph) table[glyph] = static_cast<char>(glyph);
  fill(table, stand_ins);
  fill(table, straight_lines);
  fill(table, greek_and_maths);
  fill(table, symbols);
  return table;
}();

// The code page 437 byte of a character the renderer wrote (it writes no others).
std::optional<std::uint8_t> cp437_of(char32_t code_point) {
  // A linear search where the lowest matching glyph wins; a character outside the page gives
  // nothing, and transcode writes ? for it.
  for (std::size_t glyph = 0; glyph < cp437_to_unicode.size(); ++glyph) {
    if (cp437_to_unicode[glyph] == code_point) return static_cast<std::uint8_t>(glyph);
  }
  return std::nullopt;
}

// One UTF-8 character from the front of `bytes`; its length in `size`.
char32_t decode(std::string_view bytes, std::size_t& size) {
  // The caller must pass at least one byte.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A character cut off by the end of the text uses up what is left and comes out as a single ?.
  if (size > bytes.size()) {
    size = bytes.size();
    return U'?';
  }
  // Keeps the payload bits of the lead byte, then adds six per following byte. For E2 94 80 the
  // size is 3 and the mask 0x0F, giving 2, then 0x94, then 0x2500.
  char32_t code_point = size == 1 ? lead : lead & (0x7Fu >> size);
  for (std::size_t i = 1; i < size; ++i)
    code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3Fu);
  return code_point;
}

}  // namespace

char ascii_glyph(std::uint8_t glyph) { return ascii_table[glyph]; }

std::string transcode(std::string_view utf8, Charset charset) {
  if (charset == Charset::utf8) return std::string(utf8);
  std::string out;
  // Each character becomes exactly one byte, so the output never outgrows the input.
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    if (static_cast<unsigned char>(utf8[0]) < 0x80) {
      out += utf8[0];
      utf8.remove_prefix(1);
      continue;
    }
    // decode sets this to at least 1, so every pass shortens the text and the loop ends.
    std::size_t size = 1;
    const std::optional<std::uint8_t> glyph = cp437_of(decode(utf8, size));
    utf8.remove_prefix(size);
    // A glyph below 0x80 that gets here came from a non-ASCII character, and its raw byte could
    // act as a control, so it takes the likeness even in code page 437. U+2500, glyph 0xC4, goes
    // out as that byte in code page 437 and as - in ASCII.
    if (!glyph) {
      out += '?';
    } else if (charset == Charset::cp437 && *glyph >= 0x80) {
      out += static_cast<char>(*glyph);
    } else {
      out += ascii_glyph(*glyph);
    }
  }
  return out;
}

}  // namespace gq
