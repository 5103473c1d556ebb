/*
 * Turns UTF-8 source bytes into lines of code points and converts between Unicode, UTF-8 and code
 * page 437. decode reports bad input and goes on, leaving the `reported` placeholder where a
 * character was refused; later stages skip it and still count columns correctly. The remaining
 * functions hold no state and serve the parsers and their messages.
 */
#include "text.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "console/cp437.h"

namespace gq::contentc {
namespace {

// Length of the UTF-8 sequence a lead byte opens, or 0 if it cannot open one.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only open overlong forms, and leads above 0xF4 would pass U+10FFFF.
  // Continuation bytes, 0x80 to 0xBF, also fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes one character at bytes[i]; returns its byte length, or 0 if malformed.
int decode_one(std::string_view bytes, std::size_t i, char32_t& out) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  const int length = sequence_length(lead);
  // Refuses a sequence cut off by the end of the input before its later bytes are read.
  if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) return 0;
  if (length == 1) {
    out = lead;
    return 1;
  }
  // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
  // C3 A9 the lead gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = lead & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
    if ((next & 0xC0u) != 0x80u) return 0;
    c = (c << 6) | (next & 0x3Fu);
  }
  // Indexed by length: the lowest code point that needs that many bytes. E0 80 80 decodes to 0,
  // below 0x800, and is refused as overlong.
  constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = c < smallest[static_cast<std::size_t>(length)];
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  if (overlong || surrogate || c > 0x10FFFF) return 0;
  out = c;
  return length;
}

std::string hex_byte(unsigned value) {
  std::array<char, 8> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "0x%02X", value);
  return buffer.data();
}

std::string control_message(char32_t c) {
  if (c == U'\t') return "tab character: the content uses blanks only";
  if (c == U'\r') return "carriage return: save the file with plain '\\n' line ends";
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "U+%04X", static_cast<unsigned>(c));
  return std::string("control character ") + buffer.data() + " is not allowed";
}

}  // namespace

SourceLines decode(std::string path, std::string_view bytes, Diagnostics& diagnostics) {
  SourceLines source{std::move(path), {}};
  std::u32string line;
  bool crlf_reported = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const int length = decode_one(bytes, i, c);
    const int line_number = static_cast<int>(source.lines.size()) + 1;
    // Taken before the character is added. It counts characters, not bytes, so it matches what an
    // editor usually shows.
    const int column = static_cast<int>(line.size()) + 1;
    if (length == 0) {
      diagnostics.error(source.path, line_number, column,
                        "malformed UTF-8 (byte " +
                            hex_byte(static_cast<unsigned char>(bytes[i])) + ")");
      line.push_back(reported);
      // Moves on by one byte only, so a valid character after a broken lead survives: in E2 41 the
      // first byte is reported and the 'A' is read.
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(length);
    if (c == U'\n') {
      source.lines.push_back(std::move(line));
      // A moved-from string has no guaranteed content, so it is emptied before the next line.
      line.clear();
    } else if (c == U'\r' && i < bytes.size() && bytes[i] == '\n') {
      // DOS line ends: said once per file, and the lines read as if they had none.
      if (!crlf_reported) diagnostics.error(source.path, line_number, column, control_message(c));
      // Nothing is added to the line; the '\n' that follows ends it on the next turn. A lone '\r'
      // goes to the control character branch instead.
      crlf_reported = true;
    } else if (c < 0x20 || c == 0x7F) {
      diagnostics.error(source.path, line_number, column, control_message(c));
      line.push_back(reported);
    } else {
      line.push_back(c);
    }
  }
  // Keeps a last line without a line end. A file that ends in '\n' gets no extra empty line.
  if (!line.empty()) source.lines.push_back(std::move(line));
  return source;
}

int cp437_from_unicode(char32_t c) {
  if (c == U' ') return 32;  // code 0 also shows as a blank; text means 32
  // Starts at 1 because code 0 is covered above; the lowest matching code wins.
  for (std::size_t code = 1; code < cp437_to_unicode.size(); ++code) {
    if (cp437_to_unicode[code] == c) return static_cast<int>(code);
  }
  return -1;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Six bits go into each continuation byte: U+2502 becomes E2 94 82.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) out += utf8(c);
  return out;
}

std::string utf8_from_cp437(std::string_view bytes) {
  std::string out;
  // The cast keeps bytes above 127 from becoming negative indexes.
  for (char byte : bytes) out += utf8(cp437_to_unicode[static_cast<unsigned char>(byte)]);
  return out;
}

std::string describe(char32_t c) {
  std::string out = "'";
  out += utf8(c);
  out += "'";
  // Printable ASCII speaks for itself; other characters also get their code, such as (U+2500),
  // since they may not show or may look like another.
  if (c >= 0x20 && c < 0x7F) return out;
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), " (U+%04X)", static_cast<unsigned>(c));
  return out + buffer.data();
}

}  // namespace gq::contentc
