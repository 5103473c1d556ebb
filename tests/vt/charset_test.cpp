// The renderer's UTF-8 output for terminals that are not UTF-8: code page 437 bytes, or ASCII
// stand-ins, one byte per cell, with every control sequence left as it was.

#include <gtest/gtest.h>

#include <string>

#include "console/vt/charset.h"
#include "console/vt/glyphs.h"

namespace gq {
namespace {

TEST(Charset, EveryGlyphIsOneByteAndControlSequencesPassUnchanged) {
  for (unsigned glyph = 1; glyph < 256; ++glyph) {
    SCOPED_TRACE(glyph);
    const auto g = static_cast<std::uint8_t>(glyph);
    const std::string drawn = "\033[1;5H\033[38;2;170;85;0m" + std::string(glyph_utf8(g)) + "\033[0m";
    const std::string ascii = transcode(drawn, Charset::ascii);
    ASSERT_EQ(ascii.size(), drawn.size() - glyph_utf8(g).size() + 1);
    EXPECT_TRUE(ascii.starts_with("\033[1;5H\033[38;2;170;85;0m") && ascii.ends_with("\033[0m"));
    const char stand_in = ascii[ascii.size() - 5];
    EXPECT_TRUE(stand_in >= 0x20 && stand_in < 0x7F) << "not printable ASCII";
    if (glyph >= 0x20 && glyph < 0x7F) {
      EXPECT_EQ(stand_in, static_cast<char>(glyph));
    }

    const std::string cp437 = transcode(drawn, Charset::cp437);
    ASSERT_EQ(cp437.size(), ascii.size());
    const auto byte = static_cast<unsigned char>(cp437[cp437.size() - 5]);
    // A terminal takes bytes below 32 and 127 as controls: those get the ASCII stand-in.
    EXPECT_EQ(byte, glyph < 0x20 || glyph == 0x7F ? static_cast<unsigned char>(stand_in) : glyph);
  }
  EXPECT_EQ(transcode("\033[?2026h\xE2\x96\x88\033[?2026l", Charset::utf8),
            "\033[?2026h\xE2\x96\x88\033[?2026l");
}

TEST(Charset, LinesAndBlocksKeepTheirShapeInAscii) {
  struct Case {
    std::uint8_t glyph;
    char ascii;
  };
  const Case cases[] = {
      {0xC4, '-'}, {0xB3, '|'}, {0xDA, '+'}, {0xD9, '+'}, {0xC5, '+'}, {0xCD, '='},
      {0xBA, '|'}, {0xC9, '+'}, {0xDB, '#'}, {0xB0, '.'}, {0xB1, ':'}, {0xB2, '#'},
      {0x82, 'e'}, {0x9A, 'U'}, {0x10, '>'}, {0x18, '^'}, {0xFF, ' '}, {0xFA, '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.glyph));
    EXPECT_EQ(ascii_glyph(c.glyph), c.ascii);
  }
}

}  // namespace
}  // namespace gq
