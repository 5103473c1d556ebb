#pragma once
// The art scene's picture files: SAUCE records, and pictures read from and written as .bin,
// .xb and .ans.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stages.h"

namespace gq::contentc {

// VGA colour numbers as ANSI ones (SGR 30-37, 40-47), and back: red and blue swap places.
inline constexpr std::array<std::uint8_t, 8> ansi_vga_swap = {0, 4, 2, 6, 1, 5, 3, 7};

// ---- SAUCE ---------------------------------------------------------------------------------

inline constexpr std::size_t sauce_size = 128;
inline constexpr std::size_t sauce_comment_size = 64;

namespace sauce_type {
inline constexpr std::uint8_t character = 1;    // file type 1: ANSi
inline constexpr std::uint8_t binary_text = 5;  // file type: width / 2
inline constexpr std::uint8_t xbin = 6;
inline constexpr std::uint8_t ansi = 1;
}  // namespace sauce_type

namespace sauce_flag {
inline constexpr std::uint8_t ice_colours = 0x01;      // bit 7 of an attribute: bright background
inline constexpr std::uint8_t nine_pixel_font = 0x04;  // letter spacing: the VGA's 9 columns
}  // namespace sauce_flag

struct Sauce {
  std::string title;  // code page 437, trailing blanks and NULs taken off
  std::string author;
  std::string group;
  std::string date;  // CCYYMMDD
  std::uint32_t file_size = 0;
  std::uint8_t data_type = 0;
  std::uint8_t file_type = 0;
  std::uint16_t width = 0;   // TInfo1 of character and XBin files
  std::uint16_t height = 0;  // TInfo2
  std::vector<std::string> comments;
  std::uint8_t flags = 0;
  std::string font;  // TInfoS
};

struct SauceSplit {
  std::string_view content;  // everything before the comment block and the record
  std::optional<Sauce> sauce;
};

// Takes a SAUCE record (and its comment block) off the end of a file. Reports a record cut
// short, a missing comment block or an unknown version, and returns nothing then.
std::optional<SauceSplit> split_sauce(const std::string& path, std::string_view bytes,
                                      Diagnostics& diagnostics);

// The comment block (when there are comments) and the 128-byte record; the caller puts the
// SUB that ends the content before it.
std::string sauce_bytes(const Sauce& sauce);

// ---- pictures in ---------------------------------------------------------------------------

enum class ArtFormat { bin, xbin, ansi };

// The format a file's extension names (".bin", ".xb", ".ans"), or nothing.
std::optional<ArtFormat> art_format_of(std::string_view name);

// Reads a picture file: 80x25 cells and, from its SAUCE record, the credit. Reports every
// problem as `path: byte N: ...` and returns nothing then.
std::optional<Picture> import_picture(ArtFormat format, const std::string& path,
                                      std::string_view bytes, Diagnostics& diagnostics);

// ---- pictures out --------------------------------------------------------------------------

// The picture's own cells, then SUB and a SAUCE record dated `date` (CCYYMMDD).
std::string export_bin(const ScreenImage& image, const PictureCredit& credit,
                       std::string_view date);
// Escape-coded text for an 80-column screen: one SGR per change of colours, blank cells of
// the default colours skipped with cursor moves, no blanks at row ends; then SUB and SAUCE.
// Only for a picture without control characters (see first_control_cell).
std::string export_ansi(const ScreenImage& image, const PictureCredit& credit,
                        std::string_view date);
// The first cell (0-based) whose character byte a terminal takes as a control (0-31, 127),
// which an .ans file therefore cannot carry; -1 when there is none.
int first_control_cell(const ScreenImage& image);

struct ArtFile {
  std::string name;  // "00-main-menu.ans"
  std::string bytes;
};

// An index of exported files in the manner of a FILE_ID.DIZ: a heading, then each file's type,
// size, title, author, group, date and blink mode, all read back from its SAUCE record.
std::string art_index(std::string_view heading, const std::vector<ArtFile>& files);

}  // namespace gq::contentc
