#pragma once
// Code page 437 glyphs on the wire: each as UTF-8, and which of them a terminal may draw wide.
// Inline: the frame writer asks for every cell it prints.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/cp437.h"

namespace gq {
namespace glyph_tables {

struct Utf8 {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

inline constexpr Utf8 encode_utf8(char32_t code_point) {
  Utf8 u{};
  if (code_point < 0x80) {
    u.bytes[0] = static_cast<char>(code_point);
    u.size = 1;
  } else if (code_point < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    u.size = 2;
  } else {  // code page 437 lies wholly in the Basic Multilingual Plane
    u.bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    u.size = 3;
  }
  return u;
}

inline constexpr std::array<Utf8, 256> utf8_glyphs = [] {
  std::array<Utf8, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = encode_utf8(cp437_to_unicode[i]);
  return table;
}();

// The glyphs whose character has the Emoji property: reference/NOTES.md names eight
// (1 3 4 5 6 18 19 29); Unicode's emoji data gives it to the male and female signs (11, 12)
// as well.
inline constexpr std::array<bool, 256> wide_risk = [] {
  std::array<bool, 256> table{};
  for (const std::size_t glyph : {1u, 3u, 4u, 5u, 6u, 11u, 12u, 18u, 19u, 29u}) table[glyph] = true;
  return table;
}();

}  // namespace glyph_tables

// True for the code page 437 glyphs whose Unicode character has the Emoji property, which
// some terminals draw two columns wide or as a colour picture.
inline bool may_draw_wide(std::uint8_t glyph) { return glyph_tables::wide_risk[glyph]; }

// UTF-8 for a code page 437 byte, by reference/cp437.tsv.
inline std::string_view glyph_utf8(std::uint8_t glyph) {
  const glyph_tables::Utf8& u = glyph_tables::utf8_glyphs[glyph];
  return std::string_view(u.bytes.data(), u.size);
}

}  // namespace gq
