/*
 * Turns the bytes of a .bin, .xb or .ans file into a screen of character and attribute cells, or
 * reports why it cannot and returns nothing. import_picture hands the bytes to the reader for the
 * format, which splits off the SAUCE record, checks the stated or actual size and writes cells
 * over a blank canvas through put_cell. That also notes the file offsets a cell came from, so the
 * iCE colour check, which needs the finished cells, can point at a byte. An .ans file has no fixed
 * layout, so AnsiReader plays it like a terminal, carrying cursor and colours from byte to byte
 * until the first problem. The credit is copied last, once nothing can fail any more.
 */
#include <algorithm>
#include <array>
#include <cstdio>

#include "art.h"

namespace gq::contentc {
namespace {

constexpr std::uint8_t blank = 32;
constexpr std::uint8_t default_attribute = 0x07;
// Signed on purpose of the cursor arithmetic below: column_ - count(0) may go under zero before it
// is clamped, which an unsigned type would turn into a huge number.
constexpr int columns = screen_columns;
constexpr int rows = screen_rows;
constexpr std::size_t bin_size = screen_bytes;
// DOS's end-of-text mark. It may stand between the cells and the SAUCE record, so the readers
// accept it there without counting it as picture data.
constexpr char sub = 0x1A;
constexpr char escape = 0x1B;

// The mask keeps the result at two digits, so "0x1B" and its NUL fit the buffer whatever value
// comes in.
std::string hex_byte(unsigned value) {
  std::array<char, 8> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "0x%02X", value & 0xFFu);
  return buffer.data();
}

// Goes through an unsigned type because char may be signed: 0xB0 would otherwise turn negative and
// spoil the shifts and the comparisons with 0x20. Nothing is range-checked here; callers make sure
// that `at` is inside.
std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

// A picture being read: blank cells in the default colours until something is written.
Picture blank_canvas() {
  Picture picture;
  picture.from_art_file = true;
  for (std::size_t cell = 0; cell < screen_cells; ++cell) {
    picture.image[cell * 2] = blank;
    picture.image[cell * 2 + 1] = default_attribute;
  }
  // -1 marks a cell that no byte of the file has written, which an .ans file may well leave
  // behind.
  picture.glyph_byte.fill(-1);
  picture.attribute_byte.fill(-1);
  return picture;
}

// The two offsets differ in .bin and .xb files, where character and attribute are separate bytes.
// In an .ans file both are the same: the printed character, or the ESC of the sequence that erased
// the cell.
void put_cell(Picture& picture, std::size_t cell, std::uint8_t glyph, long glyph_at,
              std::uint8_t attribute, long attribute_at) {
  picture.image[cell * 2] = glyph;
  picture.image[cell * 2 + 1] = attribute;
  picture.glyph_byte[cell] = glyph_at;
  picture.attribute_byte[cell] = attribute_at;
}

// Without a record the credit keeps its defaults. Only title, author and group are taken; the
// other credit fields are left alone.
void take_credit(const std::optional<Sauce>& sauce, Picture& picture) {
  if (!sauce) return;
  picture.credit.title = sauce->title;
  picture.credit.author = sauce->author;
  picture.credit.group = sauce->group;
}

// With iCE colours bit 7 means a bright background, which the magazine can only show as
// blinking; a picture that has such cells is refused rather than shown otherwise.
bool check_ice_colours(const std::string& path, const Picture& picture, bool ice,
                       std::string_view why, Diagnostics& diagnostics) {
  // The flag alone is no reason to refuse: a picture with iCE colours on but no cell using bit 7
  // looks the same either way and passes.
  if (!ice) return true;
  for (std::size_t cell = 0; cell < screen_cells; ++cell) {
    if ((picture.image[cell * 2 + 1] & 0x80) == 0) continue;
    // Rows and columns are reported from 1: cell 85 is row 2, column 6.
    const int row = static_cast<int>(cell) / columns + 1;
    const int column = static_cast<int>(cell) % columns + 1;
    diagnostics.error_at_byte(
        path, picture.attribute_byte[cell], row, column,
        "iCE colours are on (" + std::string(why) +
            "), so this cell's background is bright, which the magazine can only show as "
            "blink; save the picture with iCE colours off");
    return false;
  }
  return true;
}

// The SAUCE record's width must be the screen's 80 columns.
bool check_sauce_width(const std::string& path, std::string_view bytes, int width,
                       std::size_t field, Diagnostics& diagnostics) {
  if (width == columns) return true;
  // The record is the last 128 bytes of the file, so `field` counts from there. In a 4129-byte
  // .bin (4000 cells, SUB, record), field 95 is byte 4096. This needs the whole file in `bytes`,
  // not the split content.
  diagnostics.error_at_byte(path, static_cast<long>(bytes.size() - sauce_size + field), 0, 0,
                            "the SAUCE record says the picture is " + std::to_string(width) +
                                " columns wide; a picture is 80");
  return false;
}

// ---- .bin: the 4000 bytes of the screen ---------------------------------------------------

std::optional<Picture> import_bin(const std::string& path, std::string_view bytes,
                                  Diagnostics& diagnostics) {
  const auto split = split_sauce(path, bytes, diagnostics);
  if (!split) return std::nullopt;
  const auto& sauce = split->sauce;
  // A BinaryText record keeps half the width in its file type byte, at offset 95 of the record, so
  // 80 columns are stored as 40. Records of another data type say nothing about width here and are
  // not checked.
  if (sauce && sauce->data_type == sauce_type::binary_text &&
      !check_sauce_width(path, bytes, sauce->file_type * 2, 95, diagnostics)) {
    return std::nullopt;
  }
  std::string_view cells = split->content;
  // The size is tested before the SUB is dropped, so a bare 4000-byte picture whose last attribute
  // happens to be 0x1A keeps it.
  if (cells.size() == bin_size + 1 && cells.back() == sub) cells.remove_suffix(1);
  if (cells.size() != bin_size) {
    // Points at the end of a file that is too short, or at byte 4000, the first one too many, in a
    // file that is too long.
    diagnostics.error_at_byte(path, static_cast<long>(std::min(cells.size(), bin_size)), 0, 0,
                              "the picture's cells are " + std::to_string(cells.size()) +
                                  " bytes; 80x25 cells of character and attribute are 4000");
    return std::nullopt;
  }
  Picture picture = blank_canvas();
  for (std::size_t cell = 0; cell < screen_cells; ++cell) {
    const auto at = static_cast<long>(cell * 2);
    put_cell(picture, cell, byte_at(cells, cell * 2), at, byte_at(cells, cell * 2 + 1), at + 1);
  }
  const bool ice = sauce && (sauce->flags & sauce_flag::ice_colours) != 0;
  if (!check_ice_colours(path, picture, ice, "SAUCE flags", diagnostics)) return std::nullopt;
  take_credit(sauce, picture);
  return picture;
}

// ---- .xb: XBin, with its header and optional compression -----------------------------------

constexpr std::size_t xbin_header_size = 11;
namespace xbin_flag {
constexpr std::uint8_t palette = 0x01, font = 0x02, compressed = 0x04, non_blink = 0x08,
                       wide_font = 0x10;
}

struct XbinRefusal {
  std::uint8_t flag;
  const char* message;
};
// Checked in this order, and only the first match is reported. The compressed and non_blink flags
// are not here because import_xbin handles them.
constexpr std::array<XbinRefusal, 3> xbin_refusals = {{
    {xbin_flag::palette,
     "the file brings its own palette, which a terminal cannot show; "
     "save it with the default palette"},
    {xbin_flag::font,
     "the file brings its own font, which a terminal cannot show; save it "
     "with the default font"},
    {xbin_flag::wide_font,
     "the file uses a 512-character font, which a terminal cannot "
     "show; save it with the default font"},
}};

// XBin's run-length code: a count byte (type in bits 6-7, length - 1 in bits 0-5), then the
// cells, a repeated character, a repeated attribute, or both repeated.
bool decompress_xbin(const std::string& path, std::string_view bytes, std::size_t at,
                     Picture& picture, std::size_t& end, Diagnostics& diagnostics) {
  std::size_t cell = 0;
  // Must pass before byte_at reads that many bytes from `at`. It captures `at` and `cell` by
  // reference, so the message gives the cells done so far.
  const auto need = [&](std::size_t count) {
    if (at + count <= bytes.size()) return true;
    diagnostics.error_at_byte(
        path, static_cast<long>(bytes.size()), 0, 0,
        "the compressed cells end early: " + std::to_string(cell) + " of 2000 cells");
    return false;
  };
  while (cell < screen_cells) {
    if (!need(1)) return false;
    const std::uint8_t code = byte_at(bytes, at);
    const int type = code >> 6;
    // Storing length - 1 lets six bits cover runs of 1 to 64. The code 0x42 is type 1 with 3
    // cells, and 0xC4 is type 3 with 5.
    const std::size_t count = static_cast<std::size_t>(code & 0x3F) + 1;
    // Refused before any cell of the run is written, since put_cell does not check its index. It
    // also means the loop can only end on exactly 2000 cells.
    if (cell + count > screen_cells) {
      diagnostics.error_at_byte(
          path, static_cast<long>(at), 0, 0,
          "a run of " + std::to_string(count) + " cells goes past the 2000 cells of the picture");
      return false;
    }
    ++at;
    // Bytes given once for the run, then bytes given for each cell. The 3-cell run of type 1 has 1
    // character and 3 attributes, so 4 bytes; the 5-cell run of type 3 has just 2.
    const std::size_t repeated = type == 3 ? 2 : type == 0 ? 0 : 1;
    const std::size_t per_cell = type == 0 ? 2 : type == 3 ? 0 : 1;
    if (!need(repeated + per_cell * count)) return false;
    const std::size_t first = at;
    at += repeated;
    for (std::size_t k = 0; k < count; ++k, ++cell) {
      // Both offsets start at the repeated bytes, and the type moves whichever part is given per
      // cell to `at`. Type 1 repeats the character, type 2 the attribute, type 3 takes both from
      // the two bytes at `first`, and type 0 takes a fresh pair each time.
      std::size_t glyph_at = first;
      std::size_t attribute_at = first + (type == 3 ? 1 : 0);
      if (type == 0) glyph_at = at, attribute_at = at + 1;
      if (type == 1) attribute_at = at;
      if (type == 2) glyph_at = at;
      at += per_cell;
      put_cell(picture, cell, byte_at(bytes, glyph_at), static_cast<long>(glyph_at),
               byte_at(bytes, attribute_at), static_cast<long>(attribute_at));
    }
  }
  // Compressed data has no stated length, so only this tells the caller where the cells stop and
  // whether anything follows.
  end = at;
  return true;
}

std::optional<Picture> import_xbin(const std::string& path, std::string_view bytes,
                                   Diagnostics& diagnostics) {
  const auto split = split_sauce(path, bytes, diagnostics);
  if (!split) return std::nullopt;
  const std::string_view data = split->content;
  // The length test comes first: it covers the header reads below, up to the flags in byte 10.
  if (data.size() < xbin_header_size || data.substr(0, 5) != std::string_view("XBIN\x1A", 5)) {
    diagnostics.error_at_byte(path, 0, 0, 0,
                              "not an XBin file: it does not start with \"XBIN\" and SUB");
    return std::nullopt;
  }
  // Sizes are little-endian 16-bit numbers; 80 is stored as 0x50, 0x00.
  const int width = byte_at(data, 5) | byte_at(data, 6) << 8;
  const int height = byte_at(data, 7) | byte_at(data, 8) << 8;
  if (width != columns || height != rows) {
    diagnostics.error_at_byte(path, 5, 0, 0,
                              "the picture is " + std::to_string(width) + "x" +
                                  std::to_string(height) + "; a picture is 80x25");
    return std::nullopt;
  }
  const std::uint8_t flags = byte_at(data, 10);
  // These must be refused before the cells are read: a palette or font would sit between the
  // header and the cells, and the cells are taken to start straight after the 11-byte header.
  for (const XbinRefusal& refusal : xbin_refusals) {
    if ((flags & refusal.flag) == 0) continue;
    diagnostics.error_at_byte(path, 10, 0, 0, refusal.message);
    return std::nullopt;
  }
  Picture picture = blank_canvas();
  // Right for uncompressed cells, which end at byte 4011; decompress_xbin replaces it with the end
  // it finds.
  std::size_t end = xbin_header_size + bin_size;
  if ((flags & xbin_flag::compressed) != 0) {
    if (!decompress_xbin(path, data, xbin_header_size, picture, end, diagnostics)) {
      return std::nullopt;
    }
  } else if (data.size() < end) {
    diagnostics.error_at_byte(
        path, static_cast<long>(data.size()), 0, 0,
        "the cells end early: " + std::to_string(data.size() - xbin_header_size) +
            " bytes where 80x25 cells are 4000");
    return std::nullopt;
  } else {
    for (std::size_t cell = 0; cell < screen_cells; ++cell) {
      const std::size_t at = xbin_header_size + cell * 2;
      put_cell(picture, cell, byte_at(data, at), static_cast<long>(at), byte_at(data, at + 1),
               static_cast<long>(at + 1));
    }
  }
  // Cannot wrap below zero: the uncompressed branch has checked the size against `end`, and
  // decompression never reads past the data. One closing SUB is allowed, and nothing else.
  const std::size_t rest = data.size() - end;
  if (rest > 1 || (rest == 1 && data.back() != sub)) {
    diagnostics.error_at_byte(path, static_cast<long>(end), 0, 0,
                              std::to_string(rest) + " bytes after the picture's cells");
    return std::nullopt;
  }
  // For XBin the header decides the blink mode; the flags of a SAUCE record are not consulted.
  const bool ice = (flags & xbin_flag::non_blink) != 0;
  if (!check_ice_colours(path, picture, ice, "the XBin header", diagnostics)) {
    return std::nullopt;
  }
  take_credit(split->sauce, picture);
  return picture;
}

// ---- .ans: code page 437 text with escape sequences ----------------------------------------

// What a PC's ANSI driver keeps while it draws: the cursor (0-based; rows past the picture
// are allowed as long as nothing is written there), the colours, iCE mode.
class AnsiReader {
 public:
  // Keeps references to the path and the diagnostics and a view of the bytes, so all three must
  // outlive the reader. `ice` is the starting state, taken from the SAUCE record.
  AnsiReader(const std::string& path, std::string_view bytes, bool ice, Diagnostics& diagnostics)
      : path_(path), bytes_(bytes), ice_(ice), diagnostics_(diagnostics) {}

  // Meant for one call per reader, since the cursor, colours and canvas are not reset. sequence()
  // leaves at_ on its final byte, and the loop's own step then moves past it.
  std::optional<Picture> read() {
    for (at_ = 0; at_ < bytes_.size() && ok_; ++at_) {
      const char c = bytes_[at_];
      if (c == sub) break;
      if (c == escape) {
        sequence();
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        // A lone LF also returns to the first column, so files with LF or CR LF line ends read
        // alike.
        column_ = 0;
        row_ = std::min(row_ + 1, row_limit);
      } else if (byte_at(bytes_, at_) < 0x20 || c == 0x7F) {
        fail(at_, "control character " + hex_byte(static_cast<unsigned char>(c)) +
                      ": a picture holds text, CR, LF and escape sequences only");
      } else {
        print(byte_at(bytes_, at_));
      }
    }
    if (!ok_) return std::nullopt;
    return picture_;
  }

  // Ask only after read(), because the file itself can switch iCE colours on.
  [[nodiscard]] bool ice() const { return ice_; }

 private:
  // Keeps row_ * columns far inside an int, however many line feeds or cursor moves a file has.
  static constexpr int row_limit = 9999;

  // Clearing ok_ ends the loop in read(), so one file gives one message and a half-drawn picture
  // is never returned.
  void fail(std::size_t at, const std::string& message) {
    diagnostics_.error_at_byte(path_, static_cast<long>(at), 0, 0, message);
    ok_ = false;
  }

  // Colours are kept as ANSI numbers and converted only here. Bold red on blue, SGR 1;31;44, has
  // foreground 1 and background 4, which become 4 + 8 and 1, so 0x1C; with blink it is 0x9C.
  [[nodiscard]] std::uint8_t attribute() const {
    const int fg = ansi_vga_swap[static_cast<std::size_t>(foreground_)] + (bold_ ? 8 : 0);
    const int bg = ansi_vga_swap[static_cast<std::size_t>(background_)];
    return static_cast<std::uint8_t>(fg | bg << 4 | (blink_ ? 0x80 : 0));
  }

  // The PC's console wraps as soon as column 80 is written, as the art's viewers do.
  void print(std::uint8_t glyph) {
    // Checked on writing, not on moving: filling the last cell puts the cursor on row 25 (0-based)
    // without harm, and only another character fails. This also keeps the cell index below 2000.
    if (row_ >= rows) {
      return fail(at_, "text below row 25: a picture is 25 rows of 80 columns");
    }
    const auto cell = static_cast<std::size_t>(row_ * columns + column_);
    put_cell(picture_, cell, glyph, static_cast<long>(at_), attribute(), static_cast<long>(at_));
    // As the wrap is immediate, 80 characters followed by CR LF leave an empty row: the wrap moves
    // to the next row and the LF moves down once more.
    if (++column_ == columns) {
      column_ = 0;
      ++row_;
    }
  }

  // `to_cell` is exclusive, and the range is clipped to the picture because the cursor may be
  // below it. Cells take the current colours, so SGR 44 followed by 2J makes the whole screen
  // blue.
  void erase(int from_cell, int to_cell) {
    for (int cell = std::max(from_cell, 0); cell < std::min(to_cell, rows * columns); ++cell) {
      put_cell(picture_, static_cast<std::size_t>(cell), blank, static_cast<long>(start_),
               attribute(), static_cast<long>(start_));
    }
  }

  // Works only while at_ is on the final byte, as it is during perform().
  [[nodiscard]] std::string shown() const {
    return "ESC" + std::string(bytes_.substr(start_ + 1, at_ - start_));
  }

  // ESC [ private? parameters intermediates final; `at_` ends on the final byte.
  void sequence() {
    start_ = at_;
    if (at_ + 1 >= bytes_.size()) return fail(start_, "the escape sequence is cut off");
    if (bytes_[at_ + 1] != '[') {
      const auto next = static_cast<unsigned char>(bytes_[at_ + 1]);
      return fail(start_, "escape sequence ESC " +
                              (next > 0x20 && next < 0x7F ? std::string(1, bytes_[at_ + 1])
                                                          : hex_byte(next)) +
                              " is not one a picture may use");
    }
    at_ += 2;
    char private_marker = 0;
    if (at_ < bytes_.size() && std::string_view("?=<>").find(bytes_[at_]) != std::string::npos) {
      private_marker = bytes_[at_++];
    }
    // Starts with one omitted parameter, so parameters[0] exists even for a bare ESC[m. -1 keeps
    // "omitted" apart from a written 0: "ESC[;5H" gives -1 and 5, which is row 1, column 5.
    std::vector<int> parameters(1, -1);
    bool intermediate = false;
    for (; at_ < bytes_.size(); ++at_) {
      const char c = bytes_[at_];
      if (c >= '0' && c <= '9') {
        int& value = parameters.back();
        // The cap stops a long string of digits from overflowing: the largest step is 99999 * 10 +
        // 9.
        value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 99999);
      } else if (c == ';') {
        parameters.push_back(-1);
      } else if (c >= 0x20 && c <= 0x2F) {
        intermediate = true;
      } else if (c >= 0x40 && c <= 0x7E) {
        return perform(c, private_marker, intermediate, parameters);
      } else {
        return fail(start_, "malformed escape sequence: byte " +
                                hex_byte(static_cast<unsigned char>(c)) + " inside it");
      }
    }
    fail(start_, "the escape sequence is cut off");
  }

  void perform(char final, char private_marker, bool intermediate,
               const std::vector<int>& parameters) {
    // Omitted and zero both count as 1, as moves and positions expect. Erasing and SGR read the
    // raw parameters instead, since 0 has its own meaning there.
    const auto count = [&](std::size_t k) {
      return k < parameters.size() && parameters[k] > 0 ? parameters[k] : 1;
    };
    // Comes before the marker test, because the modes a picture may set are themselves private
    // ones with '?'.
    if (final == 'h' || final == 'l') return mode(final == 'h', private_marker, parameters);
    if (private_marker != 0 || intermediate) return unsupported();
    switch (final) {
      case 'A':
        row_ = std::max(row_ - count(0), 0);
        return;
      case 'B':
        row_ = std::min(row_ + count(0), row_limit);
        return;
      case 'C':
        column_ = std::min(column_ + count(0), columns - 1);
        return;
      case 'D':
        column_ = std::max(column_ - count(0), 0);
        return;
      case 'H':
      case 'f':
        // Parameters count from 1 and the cursor from 0: "ESC[2;10H" sets row_ 1 and column_ 9.
        row_ = std::min(count(0), row_limit) - 1;
        column_ = std::min(count(1), columns) - 1;
        return;
      case 's':
        saved_ = {row_, column_};
        return;
      case 'u':
        // Without an earlier save this goes to the top left corner, the initial value of saved_.
        row_ = saved_[0], column_ = saved_[1];
        return;
      case 'J':
        return erase_display(parameters[0]);
      case 'K':
        return erase_line(parameters[0]);
      case 'm':
        return select_graphic_rendition(parameters);
      default:
        return unsupported();
    }
  }

  void unsupported() {
    fail(start_, "escape sequence " + shown() +
                     " is not supported: it could move the cursor or change cells");
  }

  void mode(bool set, char private_marker, const std::vector<int>& parameters) {
    for (const int parameter : parameters) {
      if (private_marker != '?') return unsupported();
      if (parameter == 33) {
        // Once on, it stays on: a later ESC[?33l is accepted but does not undo it, as cells
        // already drawn may depend on it.
        ice_ = ice_ || set;  // some editors switch iCE colours on in the file itself
      } else if (parameter == 25 || (parameter == 7 && set)) {
        // the cursor's visibility and the wrap this reader always does change nothing
      } else {
        return unsupported();
      }
    }
  }

  // ANSI.SYS clears the screen and homes the cursor on 2J.
  void erase_display(int how) {
    const int cursor = row_ * columns + column_;
    // Omitted and 0 both erase from the cursor to the end. The cursor's own cell is included here
    // and in mode 1, hence the + 1 there.
    if (how <= 0) return erase(cursor, rows * columns);
    if (how == 1) return erase(0, cursor + 1);
    if (how != 2) return unsupported();
    erase(0, rows * columns);
    row_ = column_ = 0;
  }

  // Unlike 2J, no form of this moves the cursor. Below the picture the range starts at cell 2000
  // or later, so erase() does nothing.
  void erase_line(int how) {
    const int start = row_ * columns;
    if (how <= 0) return erase(start + column_, start + columns);
    if (how == 1) return erase(start, start + column_ + 1);
    if (how != 2) return unsupported();
    erase(start, start + columns);
  }

  void select_graphic_rendition(const std::vector<int>& parameters) {
    // Applied from left to right, so order counts: in 1;0;31 the reset drops the bold again. A
    // bare ESC[m arrives as -1 and resets too.
    for (const int p : parameters) {
      if (p <= 0) {
        foreground_ = 7, background_ = 0, bold_ = false, blink_ = false;
      } else if (p == 1 || p == 22) {
        bold_ = p == 1;
      } else if (p == 5 || p == 25) {
        blink_ = p == 5;
      } else if (p >= 30 && p <= 37) {
        foreground_ = p - 30;
      } else if (p == 39) {
        foreground_ = 7;
      } else if (p >= 40 && p <= 47) {
        background_ = p - 40;
      } else if (p == 49) {
        background_ = 0;
      } else {
        return fail(start_, "SGR " + std::to_string(p) + " in " + shown() +
                                " is not supported: a picture has bold for bright, 8 colours "
                                "each way and blink");
      }
    }
  }

  const std::string& path_;
  std::string_view bytes_;
  bool ice_ = false;
  Diagnostics& diagnostics_;
  Picture picture_ = blank_canvas();
  std::size_t at_ = 0;
  std::size_t start_ = 0;  // the ESC of the sequence being read
  // Turns false at the first problem and never back.
  bool ok_ = true;
  int row_ = 0;
  int column_ = 0;
  std::array<int, 2> saved_{};
  int foreground_ = 7;
  int background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
};

std::optional<Picture> import_ansi(const std::string& path, std::string_view bytes,
                                   Diagnostics& diagnostics) {
  const auto split = split_sauce(path, bytes, diagnostics);
  if (!split) return std::nullopt;
  const auto& sauce = split->sauce;
  bool ice = false;
  if (sauce && sauce->data_type == sauce_type::character) {
    // A width of 0 means the record does not give one, so the reader's own 80 columns stand. Width
    // is at offset 96 of the record and height at 98.
    if (sauce->width != 0 && !check_sauce_width(path, bytes, sauce->width, 96, diagnostics)) {
      return std::nullopt;
    }
    // A lower height is fine, as the rows never written stay blank.
    if (sauce->height > rows) {
      diagnostics.error_at_byte(path, static_cast<long>(bytes.size() - sauce_size + 98), 0, 0,
                                "the SAUCE record says the picture is " +
                                    std::to_string(sauce->height) + " lines high; a picture is 25");
      return std::nullopt;
    }
    ice = (sauce->flags & sauce_flag::ice_colours) != 0;
  }
  AnsiReader reader(path, split->content, ice, diagnostics);
  auto picture = reader.read();
  if (!picture) return std::nullopt;
  // `ice` is still the SAUCE setting alone, so when it is off and the reader's is on, the escape
  // sequence must have done it and is named as the cause.
  if (!check_ice_colours(path, *picture, reader.ice(), ice ? "SAUCE flags" : "ESC[?33h",
                         diagnostics)) {
    return std::nullopt;
  }
  take_credit(sauce, *picture);
  return picture;
}

}  // namespace

// The match is case-sensitive: "MENU.ANS" gives nothing.
std::optional<ArtFormat> art_format_of(std::string_view name) {
  if (name.ends_with(".bin")) return ArtFormat::bin;
  if (name.ends_with(".xb")) return ArtFormat::xbin;
  if (name.ends_with(".ans")) return ArtFormat::ansi;
  return std::nullopt;
}

std::optional<Picture> import_picture(ArtFormat format, const std::string& path,
                                      std::string_view bytes, Diagnostics& diagnostics) {
  switch (format) {
    case ArtFormat::bin:
      return import_bin(path, bytes, diagnostics);
    case ArtFormat::xbin:
      return import_xbin(path, bytes, diagnostics);
    case ArtFormat::ansi:
      return import_ansi(path, bytes, diagnostics);
  }
  // Reached only with a value outside the enumeration; nothing is reported then.
  return std::nullopt;
}

}  // namespace gq::contentc
