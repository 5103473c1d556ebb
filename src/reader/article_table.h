#pragma once
// Where each article of the review list lies in the text store, by list row 5-22. The order
// is the list's, not the store's.

#include <array>
#include <cstdint>

namespace gq {

struct ArticleEntry {
  std::uint16_t start;   // 1-based store index of the first character; always a line start
  std::uint16_t length;  // characters; whole lines, never under 23 of them
};

inline constexpr int article_first_row = 5;

// Row 22, the closing article, declares 56 lines although the store holds only 50 from its
// start: the loader stops at the store's end, and the reader never shows the rest.
inline constexpr std::array<ArticleEntry, 18> article_table = {{
    {1, 4000},      // row 5
    {4001, 2000},   // row 6
    {26481, 2720},  // row 7
    {29201, 2400},  // row 8
    {31601, 2000},  // row 9
    {8001, 2000},   // row 10
    {33601, 3040},  // row 11
    {14801, 3440},  // row 12
    {36641, 2400},  // row 13
    {39041, 1840},  // row 14
    {40881, 1840},  // row 15
    {6001, 2000},   // row 16
    {12401, 2400},  // row 17
    {18241, 2480},  // row 18
    {23681, 2800},  // row 19
    {10001, 2400},  // row 20
    {21681, 2000},  // row 21
    {42721, 4480},  // row 22
}};

}  // namespace gq
