// Pictures in the art scene's formats: .bin, .xb and .ans read in (one small hand-made file per
// rule, and a table of broken ones with their reports), written out with SAUCE, and every
// picture of the real content brought back from its exports byte for byte.

#include "contentc/art.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "content/content.h"
#include "temp_dir.h"
#include "test_support.h"

namespace gq::contentc::testing {
namespace {

using Messages = std::vector<std::string>;
using Bytes = std::string;

// Checks the picture compiler from both ends: art files are read into a screen image of 80x25
// cells, and images are written out as art files. The helpers build inputs byte by byte, so an
// expected offset can be worked out by adding up lengths. The import tests run tables of cases
// through import_picture and compare messages, cells and credit. The export tests feed the
// exporter's bytes back to the same importer and want the starting image again. The last groups
// place art files among the fixture's sources, then run the compiler program itself and look at
// exit codes, error text and the files left on disk.
constexpr std::uint8_t blank = 32;
constexpr std::uint8_t grey = 0x07;

// A SAUCE record laid out here field by field, apart from the compiler's writer.
struct SauceFields {
  // These defaults describe an .ans picture of 80x25 that the importer takes without a message. A
  // test for a broken record changes one field and leaves the rest valid, so the report can come
  // from that field alone.
  std::string title = "Fixture";
  std::string author = "Lumen Moth";
  std::string group = "ZoK";
  std::uint8_t data_type = 1;
  std::uint8_t file_type = 1;
  std::uint16_t width = 80;
  std::uint16_t height = 25;
  std::uint8_t flags = 0;
  std::vector<std::string> comments;
  // Fills the rest of title, author and group. Records padded with spaces and with NULs must both
  // come back as the same trimmed credit.
  char pad = ' ';
  std::size_t comments_count = SIZE_MAX;  // SIZE_MAX: the number of comments
};

// Cuts text that is too long and fills up text that is too short, so the result has exactly `size`
// bytes. The subtraction cannot go below zero, because substr has already limited the length.
Bytes padded(const std::string& text, std::size_t size, char pad) {
  Bytes out = text.substr(0, size);
  return out + Bytes(size - out.size(), pad);
}

// Puts the lowest byte first: 4000 (0x0FA0) in two bytes becomes A0 0F. Ask for at most four
// bytes, since shifting a 32-bit value by 32 or more is undefined.
Bytes little_endian(unsigned value, std::size_t bytes) {
  Bytes out;
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>(value >> (8 * k)));
  return out;
}

// Returns what follows the picture in a file: the comment block, if there are comments, then the
// 128-byte record. The SUB byte is left to the caller, because some cases need a record without
// one. Most cases also leave content_size at 0, and the importer is expected to accept that.
Bytes sauce(const SauceFields& f, std::size_t content_size = 0) {
  Bytes out;
  if (!f.comments.empty()) {
    out += "COMNT";
    // Each comment takes 64 bytes after the five of "COMNT", so three lines make 5 + 3 * 64 = 197
    // bytes, the size named in the report about missing comments.
    for (const std::string& line : f.comments) out += padded(line, 64, ' ');
  }
  // An explicit count wins over the real one, which lets a record claim comment lines that were
  // not written before it.
  const std::size_t count = f.comments_count == SIZE_MAX ? f.comments.size() : f.comments_count;
  // The field order fixes the offsets that the broken-file table adds to a record's start: version
  // at 5, data type at 94, file type at 95, width at 96, height at 98, comment count at 104 and
  // flags at 105.
  Bytes record = "SAUCE00" + padded(f.title, 35, f.pad) + padded(f.author, 20, f.pad) +
                 padded(f.group, 20, f.pad) + "19941201" +
                 little_endian(static_cast<unsigned>(content_size), 4) +
                 static_cast<char>(f.data_type) + static_cast<char>(f.file_type) +
                 little_endian(f.width, 2) + little_endian(f.height, 2) + Bytes(4, '\0') +
                 static_cast<char>(count) + static_cast<char>(f.flags) +
                 padded("IBM VGA", 22, '\0');
  // Guards the layout above: 7+35+20+20+8+4+1+1+2+2+4+1+1+22 = 128. A field of the wrong width
  // would shift the later offsets and make the other tests fail for misleading reasons.
  EXPECT_EQ(record.size(), 128u);
  return out + record;
}

// In a .bin record the file type holds half the width, so 40 stands for 80 columns, and the width
// and height fields stay zero.
SauceFields bin_sauce() {
  SauceFields f;
  f.data_type = 5;
  f.file_type = 40;
  f.width = f.height = 0;
  return f;
}

// Grey spaces on black in all 2000 cells, the state an .ans starts from. Each cell is two bytes,
// the character and then its attribute. Import cases list their changes against this image.
ScreenImage default_image() {
  ScreenImage image{};
  for (std::size_t cell = 0; cell < screen_cells; ++cell) {
    image[cell * 2] = blank;
    image[cell * 2 + 1] = grey;
  }
  return image;
}

// Takes the row first, while cell_offset takes the column first; both count from 1. The character
// arrives as a char so that literals such as '\xDB' can be passed, and the cast turns it back into
// the byte 0xDB.
void set(ScreenImage& image, int row, int column, char glyph, std::uint8_t attribute) {
  image[cell_offset(column, row)] = static_cast<std::uint8_t>(glyph);
  image[cell_offset(column, row) + 1] = attribute;
}

// Cells that say their own number: every character and attribute byte value appears.
ScreenImage counting_image() {
  ScreenImage image{};
  for (std::size_t cell = 0; cell < screen_cells; ++cell) {
    // With 2000 cells the count runs through 0-255 several times, control codes included. That
    // suits .bin and .xb, which store cells as plain bytes.
    image[cell * 2] = static_cast<std::uint8_t>(cell % 256);
    // Stepping by 7, which shares no factor with 128, reaches each value below 128 within 128
    // cells, and bit 7 stays clear. The cell / 256 term changes the pairing on each round: cell 0
    // is character 0 with attribute 0, cell 256 is character 0 with attribute 1. A reader that
    // mixes up cells 256 apart is therefore noticed.
    image[cell * 2 + 1] = static_cast<std::uint8_t>((cell * 7 + cell / 256) % 128);
  }
  return image;
}

// The 4000 bytes of the image as a string, which is the whole content of a .bin without SAUCE and
// also the cell part of an uncompressed .xb.
Bytes raw(const ScreenImage& image) { return Bytes(image.begin(), image.end()); }

Bytes repeated(const Bytes& bytes, std::size_t count) {
  Bytes out;
  for (std::size_t k = 0; k < count; ++k) out += bytes;
  return out;
}

// No SGR directly after another: the changes of one cell go into one sequence.
bool has_sgr_after_sgr(const Bytes& ans) {
  // Matches one complete SGR sequence followed at once by the start and end of another. A cursor
  // move or a character between the two is enough to prevent a match.
  static const std::regex twice("\x1b\\[[0-9;]*m\x1b\\[[0-9;]*m");
  return std::regex_search(ans, twice);
}

Bytes xbin_header(std::uint8_t flags, unsigned width = 80, unsigned height = 25) {
  // Eleven bytes: five of signature, width at 5, height at 7, one more byte at 9 and the flags at
  // 10. Cells without a palette or font before them begin at byte 11, which is why the expected
  // offsets for .xb files start from 11.
  return Bytes("XBIN\x1A", 5) + little_endian(width, 2) + little_endian(height, 2) + '\x10' +
         static_cast<char>(flags);
}

// The counting image in XBin's run-length code, using all four kinds of run.
Bytes xbin_compressed(const ScreenImage& image) {
  Bytes out;
  std::size_t cell = 0;
  int kind = 0;
  while (cell < screen_cells) {
    // Runs alternate between one and two cells: cell 0 gives 1, cell 1 gives 2, cell 3 gives 1
    // again. The minimum stops the last run at cell 2000; at cell 1999 the formula asks for 2 and
    // only 1 is left.
    const std::size_t count = std::min<std::size_t>(screen_cells - cell, 1 + cell % 3);
    const auto glyph = [&](std::size_t k) { return static_cast<char>(image[(cell + k) * 2]); };
    const auto colour = [&](std::size_t k) { return static_cast<char>(image[(cell + k) * 2 + 1]); };
    bool same_glyph = true, same_colour = true;
    for (std::size_t k = 1; k < count; ++k) {
      same_glyph = same_glyph && glyph(k) == glyph(0);
      same_colour = same_colour && colour(k) == colour(0);
    }
    // A single cell can be coded as any of the four kinds, so one-cell runs take them in turn. In
    // the counting image neighbours differ in both character and attribute, so its two-cell runs
    // come out as kind 0, and kinds 1 to 3 are reached through this rotation.
    const int type = count == 1                  ? (kind++ % 4)
                     : same_glyph && same_colour ? 3
                     : same_glyph                ? 1
                     : same_colour               ? 2
                                                 : 0;
    // The control byte has the kind in its top two bits and the length less one in the lower six:
    // kind 3 with one cell is 0xC0, kind 0 with two cells is 0x01.
    out.push_back(static_cast<char>(type << 6 | static_cast<int>(count - 1)));
    if (type == 0) {
      // Kind 0 stores full pairs, kind 1 the character once and then the attributes, kind 2 the
      // attribute once and then the characters, kind 3 a single pair for the whole run.
      for (std::size_t k = 0; k < count; ++k) out += Bytes{glyph(k), colour(k)};
    } else if (type == 1) {
      out.push_back(glyph(0));
      for (std::size_t k = 0; k < count; ++k) out.push_back(colour(k));
    } else if (type == 2) {
      out.push_back(colour(0));
      for (std::size_t k = 0; k < count; ++k) out.push_back(glyph(k));
    } else {
      out += Bytes{glyph(0), colour(0)};
    }
    cell += count;
  }
  return out;
}

// ---- files that read well -------------------------------------------------------------------

struct Good {
  std::string name;
  ArtFormat format;
  Bytes bytes;
  std::function<void(ScreenImage&)> expected;  // changes to the default image
  // Left empty where a file has no SAUCE, so those cases also check that the importer does not
  // make up a credit.
  PictureCredit credit{};
};

// Each case states only the cells that differ from the default image, and the rest must still be
// default, so a stray write fails as surely as a missing one.
TEST(ArtImport, ReadsEachRuleOfTheFormats) {
  const Bytes esc = "\x1b";
  // One more than a row holds: the last x must land in row 2, column 1.
  const Bytes x81(81, 'x');
  SauceFields commented;
  commented.comments = {"drawn for issue 5", "greets to the couriers"};
  SauceFields nul_padded;
  nul_padded.pad = '\0';
  // The cursor case traced: X at row 3, column 5 leaves the cursor in column 6; two up puts Y at
  // 1,6; one down puts Z at 2,7; three left from column 8 puts W at 2,5; ten right from 6 puts V
  // at 2,16. Nine right from column 78 stops at 80 for Q, and nine left from column 2 stops at 1,
  // so S overwrites R.
  const std::vector<Good> cases = {
      {"text, CR LF and a lone LF", ArtFormat::ansi, "AB\r\nC\nD",
       [](ScreenImage& i) {
         set(i, 1, 1, 'A', grey), set(i, 1, 2, 'B', grey), set(i, 2, 1, 'C', grey);
         set(i, 3, 1, 'D', grey);
       }},
      {"cursor moves, clamped at the edges", ArtFormat::ansi,
       esc + "[3;5HX" + esc + "[2AY" + esc + "[BZ" + esc + "[3DW" + esc + "[10CV" + esc + "[1;78H" +
           esc + "[9CQ" + esc + "[HR" + esc + "[9DS" + esc + "[25;80fT",
       [](ScreenImage& i) {
         set(i, 3, 5, 'X', grey), set(i, 1, 6, 'Y', grey), set(i, 2, 7, 'Z', grey);
         set(i, 2, 5, 'W', grey), set(i, 2, 16, 'V', grey), set(i, 1, 80, 'Q', grey);
         set(i, 1, 1, 'S', grey), set(i, 25, 80, 'T', grey);
       }},
      {"cursor saved and restored", ArtFormat::ansi, esc + "[2;3H" + esc + "[sAB" + esc + "[uC",
       [](ScreenImage& i) { set(i, 2, 3, 'C', grey), set(i, 2, 4, 'B', grey); }},
      {"bold is the bright half of the foreground", ArtFormat::ansi,
       esc + "[1;31mR" + esc + "[0;34mB" + esc + "[1;44;33mY" + esc + "[22mN" + esc + "[39;49mD",
       [](ScreenImage& i) {
         set(i, 1, 1, 'R', 0x0C), set(i, 1, 2, 'B', 0x01), set(i, 1, 3, 'Y', 0x1E);
         set(i, 1, 4, 'N', 0x16), set(i, 1, 5, 'D', 0x07);
       }},
      {"blink is bit 7", ArtFormat::ansi,
       esc + "[5;37;41mX" + esc + "[25mY" + esc + "[5mZ" + esc + "[mW",
       [](ScreenImage& i) {
         set(i, 1, 1, 'X', 0xC7), set(i, 1, 2, 'Y', 0x47), set(i, 1, 3, 'Z', 0xC7);
         set(i, 1, 4, 'W', grey);
       }},
      {"column 80 wraps at once, so CR LF after it leaves a row blank", ArtFormat::ansi,
       x81 + "y" + Bytes(78, '.') + "\r\nz",
       [](ScreenImage& i) {
         // Filling column 80 moves the cursor to row 2 immediately, without waiting for another
         // character.
         for (int column = 1; column <= 80; ++column) set(i, 1, column, 'x', grey);
         set(i, 2, 1, 'x', grey), set(i, 2, 2, 'y', grey);
         // The 78 dots end exactly in column 80, so the cursor already stands in row 3 when CR LF
         // comes. That moves it to row 4, where z is expected, and row 3 stays blank.
         for (int column = 3; column <= 80; ++column) set(i, 2, column, '.', grey);
         set(i, 4, 1, 'z', grey);
       }},
      {"erasing a line in the current colours", ArtFormat::ansi,
       esc + "[44mABCD" + esc + "[2D" + esc + "[K" + esc + "[2;5H" + esc + "[1K",
       [](ScreenImage& i) {
         set(i, 1, 1, 'A', 0x17), set(i, 1, 2, 'B', 0x17);
         // After ABCD the cursor is in column 5 and two left brings it to 3, so the erase takes C
         // and D with it. Erased cells keep the current blue background, 0x17, and do not fall
         // back to 0x07.
         for (int column = 3; column <= 80; ++column) set(i, 1, column, ' ', 0x17);
         // Erasing towards the start of the line includes the cursor's own cell, hence column 5.
         for (int column = 1; column <= 5; ++column) set(i, 2, column, ' ', 0x17);
       }},
      {"2J clears the picture and homes the cursor", ArtFormat::ansi,
       "XY" + esc + "[2JZ" + esc + "[?7h" + esc + "[?25l!",
       [](ScreenImage& i) { set(i, 1, 1, 'Z', grey), set(i, 1, 2, '!', grey); }},
      {"code page 437 bytes are glyphs", ArtFormat::ansi, "\xDB\xB0\xC4\xFE",
       [](ScreenImage& i) {
         set(i, 1, 1, '\xDB', grey), set(i, 1, 2, '\xB0', grey), set(i, 1, 3, '\xC4', grey);
         set(i, 1, 4, '\xFE', grey);
       }},
      {"SUB ends the picture without a SAUCE record", ArtFormat::ansi,
       "AB\x1A"
       "CD\x1b[2L",
       [](ScreenImage& i) { set(i, 1, 1, 'A', grey), set(i, 1, 2, 'B', grey); }},
      {"SAUCE with comments gives the credit",
       ArtFormat::ansi,
       "HI\x1A" + sauce(commented),
       [](ScreenImage& i) { set(i, 1, 1, 'H', grey), set(i, 1, 2, 'I', grey); },
       {"", "Fixture", "Lumen Moth", "ZoK"}},
      {"SAUCE padded with NULs and without SUB",
       ArtFormat::ansi,
       "H" + sauce(nul_padded),
       [](ScreenImage& i) { set(i, 1, 1, 'H', grey); },
       {"", "Fixture", "Lumen Moth", "ZoK"}},
      {"bin: the cells as they are", ArtFormat::bin, raw(counting_image()),
       [](ScreenImage& i) { i = counting_image(); }},
      {"bin: with SUB and SAUCE",
       ArtFormat::bin,
       raw(counting_image()) + "\x1A" + sauce(bin_sauce()),
       [](ScreenImage& i) { i = counting_image(); },
       {"", "Fixture", "Lumen Moth", "ZoK"}},
      {"bin: a SUB after the cells without SAUCE", ArtFormat::bin, raw(counting_image()) + "\x1A",
       [](ScreenImage& i) { i = counting_image(); }},
      {"xb: uncompressed", ArtFormat::xbin, xbin_header(0) + raw(counting_image()),
       [](ScreenImage& i) { i = counting_image(); }},
      {"xb: compressed, every kind of run, SAUCE",
       ArtFormat::xbin,
       xbin_header(0x04) + xbin_compressed(counting_image()) + "\x1A" + sauce(SauceFields{}),
       [](ScreenImage& i) { i = counting_image(); },
       {"", "Fixture", "Lumen Moth", "ZoK"}},
  };
  for (const Good& good : cases) {
    SCOPED_TRACE(good.name);
    Diagnostics diagnostics;
    // The format is passed in by the case; the name "art/file" has no extension to derive one
    // from.
    const auto picture = import_picture(good.format, "art/file", good.bytes, diagnostics);
    EXPECT_EQ(messages(diagnostics), Messages{});
    // Stops the whole test, not just this case, because the comparison below reads the picture.
    ASSERT_TRUE(picture.has_value());
    ScreenImage expected = default_image();
    good.expected(expected);
    for (std::size_t cell = 0; cell < screen_cells; ++cell) {
      if (picture->image[cell * 2] == expected[cell * 2] &&
          picture->image[cell * 2 + 1] == expected[cell * 2 + 1]) {
        continue;
      }
      // Turns the cell index back into a position counted from 1: cell 81 is row 2, column 2.
      // Values are printed as numbers, since many of the characters are not printable.
      ADD_FAILURE() << "row " << cell / 80 + 1 << " column " << cell % 80 + 1 << ": got "
                    << int(picture->image[cell * 2]) << "/" << int(picture->image[cell * 2 + 1])
                    << ", want " << int(expected[cell * 2]) << "/" << int(expected[cell * 2 + 1]);
      // One differing cell per case is enough; a picture shifted by one cell would otherwise print
      // up to 2000 failures.
      break;
    }
    EXPECT_EQ(picture->credit, good.credit);
  }
}

// ---- broken files ---------------------------------------------------------------------------

struct Broken {
  std::string name;
  ArtFormat format;
  Bytes bytes;
  // The complete list in order, so an extra follow-up message fails the case as well.
  Messages expected;
};

// Offsets count from byte 0 of the file and are written as sums where that shows their origin.
// With a .bin, 4000 cell bytes and the SUB put the SAUCE record at 4001, so a wrong file type is
// reported at 4001 + 95.
TEST(ArtImport, ReportsBrokenFilesWithTheirOffsets) {
  const Bytes esc = "\x1b";
  const Bytes cells = raw(default_image());
  Bytes blinking = cells;
  // Cell 81 starts at byte 162, so its attribute is byte 163. 0x8E has bit 7 set, which means
  // blink normally and a bright background under iCE colours; only the cases that switch iCE on
  // expect a complaint.
  blinking[2 * 81 + 1] = static_cast<char>(0x8E);  // row 2, column 2
  SauceFields wide = bin_sauce();
  // Twice 80 is the 160 columns named in the report.
  wide.file_type = 80;
  SauceFields ice = bin_sauce();
  // Bit 0 of the flags says that iCE colours are on. The flag matters together with a cell that
  // has bit 7 set, so the cases using it also supply such a cell.
  ice.flags = 0x01;
  SauceFields ans_wide;
  ans_wide.width = 132;
  SauceFields ans_tall;
  ans_tall.height = 50;
  SauceFields ans_ice;
  ans_ice.flags = 0x01;
  SauceFields lost_comments;
  // Claims three comment lines while the list stays empty, so no COMNT block is written.
  lost_comments.comments_count = 3;
  // A valid record that the cases cut short or change in its version digits.
  const Bytes whole = sauce(SauceFields{});
  const std::string f = "art/file";
  // Builds the expected text with the compiler's own format function. The table thereby fixes the
  // message, offset and cell, while a change to how diagnostics are laid out needs no edit here. A
  // row and column are given just for problems that belong to one cell.
  const auto report = [&](long byte, const std::string& message, int row = 0, int column = 0) {
    return format(Diagnostic{f, 0, 0, message, byte, row, column});
  };
  // A sequence is reported at its ESC, a bad cell at the byte that wrote it. In ESC[25;80HAB the
  // sequence takes bytes 0-7, A fills the last cell at byte 8, and B at byte 9 is the first text
  // below row 25. Data that stops early is reported at the end of the file: the compressed run
  // 0x05 promises six cells but has one pair, so the report is at 11 + 3 = 14.
  const std::vector<Broken> cases = {
      {"bin one byte short",
       ArtFormat::bin,
       cells.substr(1),
       {report(3999,
               "the picture's cells are 3999 bytes; 80x25 cells of character and "
               "attribute are 4000")}},
      {"bin of 80x50 cells",
       ArtFormat::bin,
       cells + cells,
       {report(4000,
               "the picture's cells are 8000 bytes; 80x25 cells of character and "
               "attribute are 4000")}},
      {"bin whose SAUCE says 160 columns",
       ArtFormat::bin,
       cells + "\x1A" + sauce(wide),
       {report(4001 + 95,
               "the SAUCE record says the picture is 160 columns wide; a picture "
               "is 80")}},
      {"SAUCE record cut off",
       ArtFormat::bin,
       cells + "\x1A" + whole.substr(0, 60),
       {report(4001, "the SAUCE record is cut off: 60 bytes where a record has 128")}},
      {"SAUCE counting comments that are not there",
       ArtFormat::ansi,
       "A\x1A" + sauce(lost_comments),
       {report(2 + 104,
               "the SAUCE record counts 3 comment lines, but no COMNT block of 197 "
               "bytes stands before it")}},
      {"SAUCE of an unknown version",
       ArtFormat::ansi,
       "A" + Bytes("SAUCE01") + whole.substr(7),
       {report(1 + 5, "SAUCE version \"01\": only version 00 is known")}},
      {"bin with iCE colours and a bright background",
       ArtFormat::bin,
       blinking + "\x1A" + sauce(ice),
       {report(163,
               "iCE colours are on (SAUCE flags), so this cell's background is bright, "
               "which the magazine can only show as blink; save the picture with iCE "
               "colours off",
               2, 2)}},
      {"ans whose SAUCE says 132 columns",
       ArtFormat::ansi,
       "A\x1A" + sauce(ans_wide),
       {report(2 + 96, "the SAUCE record says the picture is 132 columns wide; a picture is 80")}},
      {"ans whose SAUCE says 50 lines",
       ArtFormat::ansi,
       "A\x1A" + sauce(ans_tall),
       {report(2 + 98, "the SAUCE record says the picture is 50 lines high; a picture is 25")}},
      {"ans with iCE colours in SAUCE and a blinking cell",
       ArtFormat::ansi,
       "A" + esc + "[5mB\x1A" + sauce(ans_ice),
       {report(5,
               "iCE colours are on (SAUCE flags), so this cell's background is bright, "
               "which the magazine can only show as blink; save the picture with iCE "
               "colours off",
               1, 2)}},
      {"ans switching iCE colours on itself",
       ArtFormat::ansi,
       esc + "[?33h" + esc + "[5;44mB",
       {report(13,
               "iCE colours are on (ESC[?33h), so this cell's background is bright, "
               "which the magazine can only show as blink; save the picture with iCE "
               "colours off",
               1, 1)}},
      {"insert lines",
       ArtFormat::ansi,
       "AB" + esc + "[2L",
       {report(2,
               "escape sequence ESC[2L is not supported: it could move the cursor or "
               "change cells")}},
      {"autowrap switched off",
       ArtFormat::ansi,
       esc + "[?7l",
       {report(0,
               "escape sequence ESC[?7l is not supported: it could move the cursor or "
               "change cells")}},
      {"an escape that is no CSI",
       ArtFormat::ansi,
       "A" + esc + "c",
       {report(1, "escape sequence ESC c is not one a picture may use")}},
      {"a sequence cut off by the end",
       ArtFormat::ansi,
       "A" + esc + "[3",
       {report(1, "the escape sequence is cut off")}},
      {"a sequence cut off by a control byte",
       ArtFormat::ansi,
       esc + "[3\rA",
       {report(0, "malformed escape sequence: byte 0x0D inside it")}},
      {"reverse video",
       ArtFormat::ansi,
       esc + "[0;7mA",
       {report(0,
               "SGR 7 in ESC[0;7m is not supported: a picture has bold for bright, 8 "
               "colours each way and blink")}},
      {"a tab",
       ArtFormat::ansi,
       "A\tB",
       {report(1,
               "control character 0x09: a picture holds text, CR, LF and escape sequences "
               "only")}},
      {"text below row 25",
       ArtFormat::ansi,
       esc + "[25;80HAB",
       {report(9, "text below row 25: a picture is 25 rows of 80 columns")}},
      {"xb without its signature",
       ArtFormat::xbin,
       "XBIN" + cells,
       {report(0, "not an XBin file: it does not start with \"XBIN\" and SUB")}},
      {"xb of 80x50",
       ArtFormat::xbin,
       xbin_header(0, 80, 50) + cells + cells,
       {report(5, "the picture is 80x50; a picture is 80x25")}},
      {"xb with its own palette",
       ArtFormat::xbin,
       xbin_header(0x01) + Bytes(48, '\0') + cells,
       {report(10,
               "the file brings its own palette, which a terminal cannot show; save it "
               "with the default palette")}},
      {"xb with its own font",
       ArtFormat::xbin,
       xbin_header(0x02) + Bytes(4096, '\0') + cells,
       {report(10,
               "the file brings its own font, which a terminal cannot show; save it with "
               "the default font")}},
      {"xb cells cut short",
       ArtFormat::xbin,
       xbin_header(0) + cells.substr(0, 3000),
       {report(3011, "the cells end early: 3000 bytes where 80x25 cells are 4000")}},
      {"xb compressed run past the picture",
       ArtFormat::xbin,
       xbin_header(0x04) +
           repeated("\xC0"
                    "AB",
                    1999) +
           "\xC1"
           "AB",
       {report(11 + 1999 * 3, "a run of 2 cells goes past the 2000 cells of the picture")}},
      {"xb compressed cells ending early",
       ArtFormat::xbin,
       xbin_header(0x04) + "\x05"
                           "AB",
       {report(14, "the compressed cells end early: 0 of 2000 cells")}},
      {"xb with bytes after the cells",
       ArtFormat::xbin,
       xbin_header(0) + cells + "junk",
       {report(4011, "4 bytes after the picture's cells")}},
      {"xb with iCE colours and a bright background",
       ArtFormat::xbin,
       xbin_header(0x08) + blinking,
       {report(11 + 163,
               "iCE colours are on (the XBin header), so this cell's background is "
               "bright, which the magazine can only show as blink; save the "
               "picture with iCE colours off",
               2, 2)}},
  };
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.name);
    Diagnostics diagnostics;
    const auto picture = import_picture(broken.format, f, broken.bytes, diagnostics);
    EXPECT_EQ(messages(diagnostics), broken.expected);
    // A report and a picture exclude each other here: after an error the caller must get nothing
    // it could go on to use.
    EXPECT_FALSE(picture.has_value());
  }
}

// ---- export -------------------------------------------------------------------------------

Content real_content() {
  // Compiles the project's own content from disk, so the tests using it depend on those sources
  // being valid.
  Diagnostics diagnostics;
  auto content = compile(GQ_CONTENT_DIR, DiskTree(), diagnostics);
  // ADD_FAILURE is used because the ASSERT macros need a function returning void. It records the
  // failure and lets the function go on to its return value.
  for (const auto& diagnostic : diagnostics.all()) ADD_FAILURE() << format(diagnostic);
  return content.value_or(Content{});
}

TEST(ArtExport, EveryPictureComesBackFromItsBinAndAnsExactly) {
  const Content content = real_content();
  Diagnostics diagnostics;
  const auto files = export_art(content, "19941201", diagnostics);
  EXPECT_EQ(messages(diagnostics), Messages{});
  ASSERT_TRUE(files.has_value());
  // Two files for each picture and the index at the end. Picture n has its .bin at 2n and its .ans
  // at 2n + 1, which the loop below relies on.
  ASSERT_EQ(files->size(), 2 * picture_count + 1);
  for (std::size_t n = 0; n < picture_count; ++n) {
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& [name, bytes] = (*files)[2 * n + k];
      SCOPED_TRACE(name);
      EXPECT_EQ(name, content.credits[n].name + (k == 0 ? ".bin" : ".ans"));
      // The format is derived from the exported name, so this also checks that the exporter's
      // extensions are ones the importer recognises.
      const auto format = art_format_of(name);
      ASSERT_TRUE(format.has_value());
      Diagnostics read;
      const auto picture = import_picture(*format, name, bytes, read);
      EXPECT_EQ(messages(read), Messages{});
      ASSERT_TRUE(picture.has_value());
      // Compares with the table built into the program, not with the content just compiled, so a
      // stale table fails here too.
      EXPECT_EQ(picture->image, screen_images[n].image) << "not the program's picture";
      PictureCredit credit = content.credits[n];
      // The catalogue name is not stored in the art file; it comes from the file's name. An
      // imported credit has it empty, so it is removed before comparing.
      credit.name.clear();
      EXPECT_EQ(picture->credit, credit);
      // Without this, two empty credits would count as a match.
      EXPECT_FALSE(credit.author.empty());
    }
  }
}

// A hand-made picture that has what the real art may lack: full rows (the wrap), a full
// bottom row, blank rows after full ones, blink, bright and dark colours on every background.
ScreenImage demanding_image() {
  // Row 1 runs through attributes 1 to 80. In row 25 the remainder is taken before the OR, so bit
  // 7 is set in each cell: column 80 gives 240 % 128 = 112, then 0xF0. Filling row 25 up to column
  // 80 also tests that the exporter writes the very last cell without text running into a row 26.
  ScreenImage image = default_image();
  for (int column = 1; column <= 80; ++column) {
    set(image, 1, column, static_cast<char>('A' + column % 26), static_cast<std::uint8_t>(column));
    set(image, 25, column, '\xDB', static_cast<std::uint8_t>(0x80 | (column * 3) % 128));
    set(image, 3, column, ' ', 0x0F);  // looks blank, is not the default cell
  }
  set(image, 4, 80, 'z', 0x8F);
  set(image, 6, 40, '\xFF', 0x70);
  return image;
}

TEST(ArtExport, AnsIsSmallAndComesBackExactly) {
  const ScreenImage image = demanding_image();
  const PictureCredit credit{"99-demanding", "Demanding", "Pikestaff", "ZoK"};
  const Bytes ans = export_ansi(image, credit, "19941201");
  Diagnostics diagnostics;
  const auto picture = import_picture(ArtFormat::ansi, "demanding.ans", ans, diagnostics);
  EXPECT_EQ(messages(diagnostics), Messages{});
  ASSERT_TRUE(picture.has_value());
  // Compares attributes as well as characters, so the blank-looking cells of row 3 must return as
  // 0x0F and not as the default 0x07.
  EXPECT_EQ(picture->image, image);

  EXPECT_FALSE(has_sgr_after_sgr(ans));
}

// Random pictures, most cells the default blank so that runs, empty rows and full rows mix;
// characters without the control codes an .ans cannot carry.
TEST(ArtExport, RandomPicturesComeBackExactly) {
  // The fixed seed gives the same sequence of pictures on each run, so a round number in a failure
  // can be reproduced. Adding or removing a random() call changes everything drawn after it.
  std::mt19937 random(17);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScreenImage image = default_image();
    // Chosen once per picture, from 1 to 100. Low values give long blank runs and empty rows; at
    // 100 no cell is skipped, because the roll below stays under 100.
    const auto density = 1 + random() % 100;  // per cent of cells written
    for (std::size_t cell = 0; cell < screen_cells; ++cell) {
      if (random() % 100 >= density) continue;
      // The range is 32 to 255. 127 falls inside it and is replaced by a space on the next line.
      image[cell * 2] = static_cast<std::uint8_t>(32 + random() % 224);
      if (image[cell * 2] == 127) image[cell * 2] = 32;
      // About a quarter of the written cells keep the default colour, so runs without a colour
      // change occur. The others take the low byte of a random number, which can include blink and
      // bright backgrounds' bit 7.
      image[cell * 2 + 1] = static_cast<std::uint8_t>(random() % 4 == 0 ? grey : random());
    }
    for (const auto& [format, bytes] :
         {std::pair{ArtFormat::ansi, export_ansi(image, PictureCredit{}, "19941201")},
          std::pair{ArtFormat::bin, export_bin(image, PictureCredit{}, "19941201")}}) {
      Diagnostics diagnostics;
      const auto picture = import_picture(format, "random", bytes, diagnostics);
      ASSERT_TRUE(picture.has_value()) << messages(diagnostics).front();
      // ASSERT ends the test at the first picture that differs, instead of repeating the same
      // fault for the remaining rounds.
      ASSERT_EQ(picture->image, image);
    }
  }
}

// Pins the exact bytes, where the other tests accept whatever reads back correctly. A deliberate
// change to the exporter's output has to be carried over here.
TEST(ArtExport, AnsCoalescesColoursAndMovesOverBlankRuns) {
  ScreenImage image = default_image();
  set(image, 1, 1, 'A', grey), set(image, 1, 2, 'B', grey), set(image, 1, 40, 'C', 0x1F);
  set(image, 3, 1, 'D', 0x8C), set(image, 3, 2, 'E', 0x0C), set(image, 3, 3, ' ', grey);
  set(image, 3, 4, 'F', grey);
  // Rows 3 to 24 each end in CR LF, 22 in all, which takes the cursor to row 25 although nothing
  // is drawn below row 3.
  std::string rest;
  for (int row = 3; row < 25; ++row) rest += "\r\n";
  // After AB the cursor is in column 3, and 37 to the right reaches column 40. C differs from grey
  // by bold and a blue background, so 37 is not sent again. D keeps bold and adds blink, red and
  // black. E has to lose blink, which is done by a reset, so bold and both colours are named
  // afresh. The single blank before F is written as a space, not as a move.
  const Bytes expected =
      "\x1b[0;37;40m\x1b[2J\x1b[H"
      "AB\x1b[37C\x1b[1;44mC\r\n"
      "\r\n"
      "\x1b[5;31;40mD\x1b[0;1;31;40mE\x1b[0;37;40m F" +
      rest + "\x1b[0m\r\n";
  const Bytes ans = export_ansi(image, PictureCredit{}, "19941201");
  // The picture part ends at the first SUB; the SAUCE record after it has its own test.
  EXPECT_EQ(ans.substr(0, ans.find('\x1A')), expected);
}

TEST(ArtExport, RealPicturesAreSmallerAsAns) {
  const Content content = real_content();
  std::size_t total = 0;
  for (std::size_t n = 0; n < picture_count; ++n) {
    const Bytes ans = export_ansi(content.pictures[n], content.credits[n], "19941201");
    SCOPED_TRACE(content.credits[n].name);
    EXPECT_FALSE(has_sgr_after_sgr(ans));
    total += ans.size();
  }
  // Sizes printed for the record; the bound is the same pictures as plain cells.
  std::printf("ans exports: %zu bytes for %zu pictures\n", total, picture_count);
  // 129 is the SUB byte plus the 128-byte record, so the bound is the size of the same pictures as
  // .bin files. It holds for the sum; a single crowded picture may be larger than its .bin.
  EXPECT_LT(total, picture_count * (screen_bytes + 129));
}

TEST(ArtExport, SauceRecordsSayWhatThePictureIs) {
  const PictureCredit credit{"05-ad", "The Rusty Anchor: ZoK World HQ", "Lumen Moth", "ZoK"};
  for (const Bytes& file : {export_bin(demanding_image(), credit, "19941201"),
                            export_ansi(demanding_image(), credit, "19941201")}) {
    // Keeps the subtractions below from wrapping around when an export is too short to hold a
    // record.
    ASSERT_GT(file.size(), 129u);
    const std::string record = file.substr(file.size() - 128);
    SCOPED_TRACE(record.substr(0, 7));
    EXPECT_EQ(file[file.size() - 129], '\x1A');
    EXPECT_EQ(record.substr(0, 7), "SAUCE00");
    EXPECT_EQ(record.substr(7, 35), padded(credit.title, 35, ' '));
    EXPECT_EQ(record.substr(42, 20), padded(credit.author, 20, ' '));
    EXPECT_EQ(record.substr(62, 20), padded(credit.group, 20, ' '));
    EXPECT_EQ(record.substr(82, 8), "19941201");
    // The record gives the size of the picture data alone, without the SUB and the record itself.
    EXPECT_EQ(record.substr(90, 4), little_endian(static_cast<unsigned>(file.size() - 129), 4));
    // Both files go through the same checks, and the kind is told by length: a .bin is exactly
    // 4129 bytes. The test picture must therefore not make an .ans of that same length.
    const bool bin = file.size() == 4000 + 129;
    EXPECT_EQ(record[94], bin ? 5 : 1);
    EXPECT_EQ(record[95], bin ? 40 : 1);
    // Width and height are filled in for an .ans; a .bin leaves them zero because its file type 40
    // already gives 80 columns.
    EXPECT_EQ(record.substr(96, 4),
              bin ? Bytes(4, '\0') : little_endian(80, 2) + little_endian(25, 2));
    EXPECT_EQ(record[104], 0) << "no comments";
    EXPECT_EQ(record[105] & 0x01, 0) << "iCE colours must be off: the pictures blink";
    EXPECT_EQ(record.substr(106, 7), "IBM VGA");
  }
}

TEST(ArtExport, RefusesAPictureWithAControlCharacterAndWritesNothing) {
  Content content = real_content();
  // Column 7, row 2 of picture 3 becomes 27, the ESC byte. Written to an .ans it would begin an
  // escape sequence instead of showing a character.
  content.pictures[3][cell_offset(7, 2)] = 27;
  // The report names the picture by this path, so it is set to a known value and the expected
  // message does not depend on where the content lies.
  content.picture_paths[3] = "content/pictures/03-credits.pic";
  Diagnostics diagnostics;
  // One unusable picture withholds the whole list, including the files of the pictures that are
  // fine.
  EXPECT_FALSE(export_art(content, "19941201", diagnostics).has_value());
  EXPECT_EQ(messages(diagnostics),
            Messages{"content/pictures/03-credits.pic: row 2, column 7: character 27 is a "
                     "control code, which an .ans file cannot carry to a terminal"});
}

TEST(ArtExport, TheIndexListsEveryFileFromItsSauce) {
  const Content content = real_content();
  Diagnostics diagnostics;
  const auto files = export_art(content, "19941201", diagnostics);
  ASSERT_TRUE(files.has_value());
  // The index stands last, after the files it describes.
  ASSERT_EQ(files->back().first, "FILE_ID.DIZ");
  const std::string& index = files->back().second;
  for (std::size_t n = 0; n < picture_count; ++n) {
    const PictureCredit& credit = content.credits[n];
    SCOPED_TRACE(credit.name);
    // The leading CR LF ties the title to the start of a line after a blank one or the previous
    // entry. Both file names must follow under a single title, so the two formats may not be
    // listed as separate pictures.
    const std::string entry = "\r\n" + credit.title + "\r\n  by " + credit.author + " of " +
                              credit.group + ", 19941201\r\n  " + credit.name +
                              ".bin  BinaryText 80x25, blink\r\n  " + credit.name +
                              ".ans  ANSi 80x25, blink\r\n";
    EXPECT_NE(index.find(entry), std::string::npos) << index;
  }
  // A picture file that came without SAUCE is exported without a credit, and says so.
  const PictureCredit none{"05-redrawn", "", "", ""};
  // An empty credit is exported as blank SAUCE fields. The index then shows the file name without
  // its extension as the heading and "uncredited" for the author, while the date still comes from
  // the record.
  const std::string uncredited =
      art_index("Heading", {{"05-redrawn.ans", export_ansi(default_image(), none, "19941201")}});
  EXPECT_EQ(uncredited,
            "Heading\r\n\r\n05-redrawn\r\n  uncredited, 19941201\r\n"
            "  05-redrawn.ans  ANSi 80x25, blink\r\n");
}

// ---- picture files among the sources --------------------------------------------------------

std::optional<Content> compile_tree(const MemoryTree& tree, Diagnostics& diagnostics) {
  return compile(fixture_directory, tree, diagnostics);
}

// The fixture with picture `number` replaced by a file of another format.
MemoryTree replaced(const Fixture& fixture, int number, const std::string& extension,
                    const Bytes& bytes) {
  MemoryTree tree = fixture.tree();
  // The .pic has to go, as a second file for the same picture number is an error of its own.
  tree.files.erase(fixture.picture_path(number));
  const std::string path = fixture.picture_path(number);
  // Drops the four characters of ".pic" and appends the new extension, so the number and name that
  // identify the picture stay the same.
  tree.files[path.substr(0, path.size() - 4) + extension] = bytes;
  return tree;
}

TEST(ArtSources, APictureFileStandsInForItsPic) {
  const Fixture fixture = valid_fixture();
  Diagnostics diagnostics;
  // The untouched fixture is compiled first, to provide the cells for the replacement files and
  // the result they must reproduce.
  const auto content = compile_tree(fixture.tree(), diagnostics);
  ASSERT_TRUE(content.has_value());
  const PictureCredit credit{"", "Board list", "Pikestaff", "ZoK"};
  const std::vector<std::pair<std::string, Bytes>> files = {
      {".bin", export_bin(content->pictures[4], credit, "19941201")},
      {".ans", export_ansi(content->pictures[4], credit, "19941201")},
      {".xb", xbin_header(0) + raw(content->pictures[4])},
  };
  for (const auto& [extension, bytes] : files) {
    SCOPED_TRACE(extension);
    Diagnostics read;
    const auto again = compile_tree(replaced(fixture, 4, extension, bytes), read);
    EXPECT_EQ(messages(read), Messages{});
    ASSERT_TRUE(again.has_value());
    // Compares the full set of pictures, so a replacement that disturbs a neighbour fails too.
    EXPECT_EQ(again->pictures, content->pictures);
    // The credit written into these files has no name, which shows that the name is taken from the
    // file's own name.
    EXPECT_EQ(again->credits[4].name, "04-board-list");
    // The .xb is built here without a SAUCE record, so it has no author to give.
    EXPECT_EQ(again->credits[4].author, extension == ".xb" ? "" : "Pikestaff");
  }
}

TEST(ArtSources, ThePictureRulesPointIntoTheFile) {
  const Fixture fixture = valid_fixture();
  Diagnostics diagnostics;
  const auto content = compile_tree(fixture.tree(), diagnostics);
  ASSERT_TRUE(content.has_value());
  const std::string menu = Fixture::path("pictures/00-main-menu");
  const std::string ad = Fixture::path("pictures/09-ad-five");

  ScreenImage wrong_label = content->pictures[0];
  // Column 56 is the second column of the label in 55-68, the W after the leading space. Counted
  // from 1, row 20 and column 56 make cell 19 * 80 + 55 = 1575, at byte 3150.
  wrong_label[cell_offset(56, 20)] = 'w';  // " Ware Reviews " loses its capital
  ScreenImage no_blink = content->pictures[9];
  // Clears bit 7 in each attribute and keeps the colours, so the count of blinking cells is the
  // only rule picture 9 can break.
  for (std::size_t cell = 0; cell < screen_cells; ++cell) no_blink[cell * 2 + 1] &= 0x7F;
  const PictureCredit credit{};
  const Bytes esc = "\x1b";

  struct Case {
    std::string name;
    int number;
    std::string extension;
    Bytes bytes;
    // An empty list means the file must compile. The main menu as an unchanged .ans is such a
    // case, and shows that the export alone does not upset the picture rules.
    Messages expected;
  };
  const std::vector<Case> cases = {
      {"label letter in a .bin",
       0,
       ".bin",
       raw(wrong_label),
       {menu + ".bin: byte " + std::to_string(cell_offset(56, 20)) +
        " (row 20, column 56): row 20 must show the label \" Ware Reviews \" in columns "
        "55-68; here is 'w' (119) where the label has 'W' (87)"}},
      {"the sound menu picture as an .ans",
       0,
       ".ans",
       export_ansi(content->pictures[0], credit, "19941201"),
       {}},
      {"no blinking cells in picture 9's .ans",
       9,
       ".ans",
       export_ansi(no_blink, credit, "19941201"),
       {ad + ".ans: picture 9 needs exactly 21 blinking cells in two horizontal runs; it has "
             "0 in 0 runs"}},
      {"a broken file among the sources",
       6,
       ".ans",
       "A" + esc + "[2L",
       {Fixture::path("pictures/06-ad-two.ans") +
        ": byte 1: escape sequence ESC[2L is not supported: it could move the cursor or "
        "change cells"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics read;
    const auto again = compile_tree(replaced(fixture, c.number, c.extension, c.bytes), read);
    EXPECT_EQ(messages(read), c.expected);
    // Ties the two results together: content is returned exactly when no message is expected.
    EXPECT_EQ(again.has_value(), c.expected.empty());
  }

  // An .ans whose label cell is written in the wrong colours points at the byte that wrote it.
  ScreenImage grey_label = content->pictures[0];
  // Changes the attribute and leaves the letter, so the label's text is still right and its colour
  // is not.
  grey_label[cell_offset(60, 21) + 1] = 0x07;
  const Bytes ans = export_ansi(grey_label, credit, "19941201");
  Diagnostics read;
  EXPECT_FALSE(compile_tree(replaced(fixture, 0, ".ans", ans), read).has_value());
  // Needed before the first report is read, and it also shows that one wrong cell gives one
  // message.
  ASSERT_EQ(read.size(), 1u);
  const Diagnostic& report = read.all()[0];
  EXPECT_EQ(report.cell_row, 21);
  EXPECT_EQ(report.cell_column, 60);
  // A negative offset would turn into a huge index in the cast below.
  ASSERT_GE(report.byte, 0);
  // In an .ans the offset depends on the escape sequences before the cell, so it is not computed
  // here. The byte it points at must instead be the letter shown in that cell.
  EXPECT_EQ(ans[static_cast<std::size_t>(report.byte)],
            static_cast<char>(grey_label[cell_offset(60, 21)]));
}

TEST(ArtSources, TwoFilesForOnePictureAreReported) {
  const Fixture fixture = valid_fixture();
  MemoryTree tree = fixture.tree();
  // Added beside the fixture's own .pic for picture 5. The complaint is expected on the .pic and
  // names the .bin as the file already taken, so the order in which the two are met is part of the
  // test.
  tree.files[Fixture::path("pictures/05-ad-one.bin")] = raw(default_image());
  Diagnostics diagnostics;
  EXPECT_FALSE(compile_tree(tree, diagnostics).has_value());
  EXPECT_EQ(messages(diagnostics),
            Messages{at(Fixture::path("pictures/05-ad-one.pic"), 1, 1,
                        "picture 05 is already " + Fixture::path("pictures/05-ad-one.bin"))});
}

// ---- the command line ----------------------------------------------------------------------

namespace fs = std::filesystem;

using gq::testing::TempDir;

// Runs the compiler through the shell and returns its exit code, or -1 if the shell did not exit
// normally. The arguments are inserted as they are, so callers put their own quotes around paths.
// Each call overwrites the error file, which therefore holds the latest run alone.
int run(const std::string& arguments, const fs::path& errors) {
  const int status = std::system(
      (std::string("'") + GQ_CONTENTC + "' " + arguments + " 2>'" + errors.string() + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, so a
// comparison with expected text fails without a separate check.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ArtCommandLine, ExportWritesEveryFileOrNothing) {
  const TempDir temp;
  ASSERT_FALSE(temp.path.empty());
  const fs::path content = temp.path / "content";
  // Works on a copy, because a picture is removed and replaced further down.
  fs::copy(GQ_CONTENT_DIR, content, fs::copy_options::recursive);
  const fs::path art = temp.path / "art";
  const fs::path errors = temp.path / "errors";
  ASSERT_EQ(run("export '" + content.string() + "' '" + art.string() + "'", errors), 0)
      << read_file(errors);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(art)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order. After sorting, names that begin with a digit
  // come before FILE_ID.DIZ, so the first and last are known.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2 * picture_count + 1);
  EXPECT_EQ(names.front(), "00-main-menu.ans");
  EXPECT_EQ(names.back(), "FILE_ID.DIZ");

  // One broken picture file: a report with its offset, and no file written at all.
  for (const auto& entry : fs::directory_iterator(content / "pictures")) {
    // Removes picture 6 by its number, whatever its name or extension, so the new file is the only
    // one for it and the report is about its content.
    if (entry.path().filename().string().starts_with("06-")) fs::remove(entry.path());
  }
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // compiler runs. ESC follows A and B, hence byte 2 in the report.
  std::ofstream(content / "pictures" / "06-redrawn.ans", std::ios::binary) << "AB\x1b[2L";
  const fs::path second = temp.path / "second";
  // Exit code 1 stands for content with errors, while 2 below is for a command line that lacks an
  // argument.
  EXPECT_EQ(run("export '" + content.string() + "' '" + second.string() + "'", errors), 1);
  const std::string expected = (content / "pictures" / "06-redrawn.ans").string() +
                               ": byte 2: escape sequence ESC[2L is not supported: it could "
                               "move the cursor or change cells\n";
  // Compares just the beginning, which leaves open what the program prints after its first report.
  EXPECT_EQ(read_file(errors).substr(0, expected.size()), expected);
  // The output directory itself must be missing too, so the content is checked before anything is
  // created.
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(run("export only-one", errors), 2);
}

}  // namespace
}  // namespace gq::contentc::testing
