#pragma once
// The magazine's built-in content: ten pictures, the article text store and the two menus'
// labels. The data is generated at build time from the sources in content/.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/screen.h"
#include "console/text_console.h"

namespace gq {

// A picture as stored: a 6-byte header (width 80, height 25, cell bytes 4000, 16-bit little
// endian words) and the cells. The header is never read; users take `image`.
struct ScreenImageRecord {
  std::array<std::uint8_t, 6> header;
  ScreenImage image;
};
static_assert(sizeof(ScreenImageRecord) == 4006);

inline constexpr std::size_t picture_count = 10;
extern const std::array<ScreenImageRecord, picture_count> screen_images;

// Catalogue numbers.
namespace picture {
inline constexpr int main_menu = 0;
inline constexpr int review_list = 1;
inline constexpr int introduction = 2;
inline constexpr int credits = 3;
inline constexpr int board_list = 4;
inline constexpr int first_board_ad = 5;
}  // namespace picture

// Copies picture n (0-9) over the whole screen; window, cursor and colours stay as they are.
inline void show_screen_image(TextConsole& console, int n) {
  console.copy_to_screen(screen_images[static_cast<std::size_t>(n)].image);
}

// 584 lines of 80 code page 437 characters, back to back; character i (1-based) is
// text_store[i - 1].
inline constexpr int text_store_line_length = 80;
inline constexpr int text_store_lines = 584;
inline constexpr std::size_t text_store_size = 46720;
extern const std::array<std::uint8_t, text_store_size> text_store;

// Review-list labels for screen rows 5-22 (index 0 is row 5), centred in blanks; and the
// board-list labels for rows 18-22 (index 0 is row 18), 22 characters each. Code page 437.
inline constexpr int review_list_first_row = 5;
inline constexpr int board_list_first_row = 18;
extern const std::array<std::string_view, 18> review_titles;
extern const std::array<std::string_view, 5> board_names;

}  // namespace gq
