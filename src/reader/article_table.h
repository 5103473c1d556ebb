#pragma once
// Where each review-list row's article lies in the text store. The store's own order lives in
// content/articles/manifest.txt; the content compiler checks the manifest against this table,
// so the reader and the built-in text can never disagree.

#include <array>
#include <cstdint>
#include <optional>

#include "content/content.h"

namespace gq {

struct ArticleEntry {
  std::uint16_t start = 0;   // 1-based store index of the first character: column 1 of a line
  std::uint16_t length = 0;  // characters, a whole number of 80-character lines
};

inline constexpr int article_first_row = 5;
inline constexpr int article_last_row = 22;
inline constexpr int closing_article_row = 22;  // the one article without a review head

// Keyed by review-list row: index row - 5. List order, not store order.
inline constexpr std::array<ArticleEntry, 18> article_table = {{
    {1, 4000},      // 5
    {4001, 2000},   // 6
    {26481, 2720},  // 7
    {29201, 2400},  // 8
    {31601, 2000},  // 9
    {8001, 2000},   // 10
    {33601, 3040},  // 11
    {14801, 3440},  // 12
    {36641, 2400},  // 13
    {39041, 1840},  // 14
    {40881, 1840},  // 15
    {6001, 2000},   // 16
    {12401, 2400},  // 17
    {18241, 2480},  // 18
    {23681, 2800},  // 19
    {10001, 2400},  // 20
    {21681, 2000},  // 21
    {42721, 4480},  // 22: declares 56 lines, but the store ends 50 lines after its start
}};

constexpr std::optional<ArticleEntry> article_for_row(int row) {
  if (row < article_first_row || row > article_last_row) return std::nullopt;
  return article_table[static_cast<std::size_t>(row - article_first_row)];
}

// 1-based store line of an entry's first line, and its line count.
constexpr int first_store_line(ArticleEntry entry) {
  return (entry.start - 1) / text_store_line_length + 1;
}
constexpr int line_count(ArticleEntry entry) { return entry.length / text_store_line_length; }

namespace article_table_checks {
// The reader's scroll limits need whole lines and at least 23 of them.
constexpr bool whole_lines() {
  for (ArticleEntry entry : article_table) {
    if ((entry.start - 1) % text_store_line_length != 0) return false;
    if (entry.length % text_store_line_length != 0 || entry.length < 1840) return false;
  }
  return true;
}
static_assert(whole_lines());
}  // namespace article_table_checks

}  // namespace gq
