/*
 * Reads and writes the SAUCE record that closes an art file, with the optional comment block in
 * front of it. split_sauce works from the end of the file backwards: it finds the record, decodes
 * it, then uses its comment count to find the block and so the end of the content. sauce_bytes
 * builds the same layout in file order. Both directions share one table of offsets, so a change
 * there affects reading and writing together.
 */
#include <algorithm>

#include "art.h"

namespace gq::contentc {
namespace {

// SAUCE field offsets within the 128-byte record.
constexpr std::size_t title_at = 7, title_size = 35;
// The text fields lie back to back: 7 + 35 = 42, 42 + 20 = 62, 62 + 20 = 82 and 82 + 8 = 90, where
// the file size starts.
constexpr std::size_t author_at = 42, author_size = 20;
constexpr std::size_t group_at = 62, group_size = 20;
constexpr std::size_t date_at = 82, date_size = 8;
constexpr std::size_t file_size_at = 90;
constexpr std::size_t data_type_at = 94, file_type_at = 95;
constexpr std::size_t width_at = 96, height_at = 98;
constexpr std::size_t comments_at = 104, flags_at = 105;
// The last field: 106 + 22 = 128, the end of the record.
constexpr std::size_t font_at = 106, font_size = 22;
constexpr std::string_view record_id = "SAUCE00";
constexpr std::string_view comment_id = "COMNT";

// Fixed-width text fields are padded with blanks, by some writers with NULs.
std::string field(std::string_view record, std::size_t at, std::size_t size) {
  std::string text(record.substr(at, size));
  // The length 2 is given because a view made from the bare literal would end at the NUL. Blanks
  // at the front are kept, and a field of padding only becomes empty.
  const auto end = text.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::uint16_t word(std::string_view record, std::size_t at) {
  // Low byte first: 50 00 in hex is 80. The casts keep bytes above 127 from turning negative and
  // filling the upper bits.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(record[at]) |
                                    static_cast<std::uint8_t>(record[at + 1]) << 8);
}

void put_field(std::string& record, std::size_t at, std::size_t size, std::string_view text,
               char pad) {
  // Text that is too long is cut without a report. The record must already reach at + size; its
  // length does not change, so later offsets stay valid.
  const std::size_t length = std::min(size, text.size());
  record.replace(at, length, text.substr(0, length));
  std::fill_n(record.begin() + static_cast<long>(at + length), size - length, pad);
}

void put_word(std::string& record, std::size_t at, std::uint32_t value, std::size_t bytes) {
  // Writes the lowest byte first, matching word(): 400 is 0x190 and becomes 90 01.
  for (std::size_t k = 0; k < bytes; ++k) record[at + k] = static_cast<char>(value >> (8 * k));
}

// Needs the full 128 bytes. The comments stay empty here, as they lie outside the record.
Sauce read_record(std::string_view record) {
  Sauce sauce;
  sauce.title = field(record, title_at, title_size);
  sauce.author = field(record, author_at, author_size);
  sauce.group = field(record, group_at, group_size);
  sauce.date = field(record, date_at, date_size);
  // Four bytes read as two words, the low one first; the high word is widened before the shift so
  // that its bits are not lost.
  sauce.file_size = static_cast<std::uint32_t>(word(record, file_size_at)) |
                    static_cast<std::uint32_t>(word(record, file_size_at + 2)) << 16;
  sauce.data_type = static_cast<std::uint8_t>(record[data_type_at]);
  sauce.file_type = static_cast<std::uint8_t>(record[file_type_at]);
  sauce.width = word(record, width_at);
  sauce.height = word(record, height_at);
  sauce.flags = static_cast<std::uint8_t>(record[flags_at]);
  const std::string font(record.substr(font_at, font_size));
  // The font name ends at its first NUL, whatever follows it. Without a NUL the whole field is the
  // name.
  sauce.font = font.substr(0, font.find('\0'));
  return sauce;
}

}  // namespace

// Has three outcomes: no value for a damaged record, a split without a record when the file has
// none, and otherwise the content with its record.
std::optional<SauceSplit> split_sauce(const std::string& path, std::string_view bytes,
                                      Diagnostics& diagnostics) {
  const std::size_t tail = std::min(bytes.size(), sauce_size);
  const std::size_t start = bytes.size() - tail;
  // Compares the five letters only, so a record of another version gets its own message below
  // instead of passing as content.
  if (tail < sauce_size || bytes.substr(start, 5) != "SAUCE") {
    // A record that begins later than 128 bytes from the end has lost its tail.
    const auto found = bytes.substr(start).find(record_id);
    if (found == std::string_view::npos) return SauceSplit{bytes, std::nullopt};
    // The distance to the end tells how much is left: a record found at offset 28 of the last 128
    // bytes has 100 of its bytes.
    const long at = static_cast<long>(start + found);
    diagnostics.error_at_byte(
        path, at, 0, 0,
        "the SAUCE record is cut off: " + std::to_string(bytes.size() - start - found) +
            " bytes where a record has 128");
    return std::nullopt;
  }
  const std::string_view record = bytes.substr(start);
  if (record.substr(0, record_id.size()) != record_id) {
    diagnostics.error_at_byte(
        path, static_cast<long>(start + 5), 0, 0,
        "SAUCE version \"" + std::string(record.substr(5, 2)) + "\": only version 00 is known");
    return std::nullopt;
  }
  Sauce sauce = read_record(record);
  const auto lines = static_cast<std::size_t>(static_cast<std::uint8_t>(record[comments_at]));
  std::size_t content_end = start;
  if (lines > 0) {
    // Three comment lines make a block of 5 + 3 * 64 = 197 bytes. Testing it against `start` first
    // keeps the subtraction from wrapping in a short file.
    const std::size_t block = comment_id.size() + lines * sauce_comment_size;
    if (block > start || bytes.substr(start - block, comment_id.size()) != comment_id) {
      diagnostics.error_at_byte(path, static_cast<long>(start + comments_at), 0, 0,
                                "the SAUCE record counts " + std::to_string(lines) +
                                    " comment lines, but no COMNT block of " +
                                    std::to_string(block) + " bytes stands before it");
      return std::nullopt;
    }
    // Only the block and the record are cut off; a DOS end-of-file character in front of them
    // stays in the content.
    content_end = start - block;
    for (std::size_t k = 0; k < lines; ++k) {
      sauce.comments.push_back(field(bytes, content_end + comment_id.size() + k * 64, 64));
    }
  }
  return SauceSplit{bytes.substr(0, content_end), std::move(sauce)};
}

std::string sauce_bytes(const Sauce& sauce) {
  std::string block;
  if (!sauce.comments.empty()) {
    block = comment_id;
    for (const std::string& line : sauce.comments) {
      std::string padded(sauce_comment_size, ' ');
      put_field(padded, 0, sauce_comment_size, line, ' ');
      block += padded;
    }
  }
  // Starts as zeros, so bytes that no field below covers are written as 0.
  std::string record(sauce_size, '\0');
  put_field(record, 0, record_id.size(), record_id, '\0');
  put_field(record, title_at, title_size, sauce.title, ' ');
  put_field(record, author_at, author_size, sauce.author, ' ');
  put_field(record, group_at, group_size, sauce.group, ' ');
  put_field(record, date_at, date_size, sauce.date, ' ');
  put_word(record, file_size_at, sauce.file_size, 4);
  record[data_type_at] = static_cast<char>(sauce.data_type);
  record[file_type_at] = static_cast<char>(sauce.file_type);
  put_word(record, width_at, sauce.width, 2);
  put_word(record, height_at, sauce.height, 2);
  record[comments_at] = static_cast<char>(std::min<std::size_t>(sauce.comments.size(), 255));
  record[flags_at] = static_cast<char>(sauce.flags);
  // Padded with NULs, unlike the other texts, because read_record ends the name at the first NUL.
  put_field(record, font_at, font_size, sauce.font, '\0');
  // The comments go first, since split_sauce looks for them directly before the record.
  return block + record;
}

}  // namespace gq::contentc
