// The built-in store and the article table hold what the reader takes for granted: heads whose
// words stand where the frame paints its labels, a rule in column 4 beside the scroll marker's
// blank column, whole-line articles that never overlap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "reader_test_support.h"

namespace gq {
namespace {

using test::article_line;
using test::article_lines;
using test::entry_for;
using test::store_line;

bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// 1-based inclusive column span of a line.
std::string span(const std::string& line, int from, int to) {
  return line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

char at(const std::string& line, int column) { return line[static_cast<std::size_t>(column - 1)]; }

struct StoredLabel {
  int line;
  int column;
  std::string text;
};

// Where the head's own words stand: under the frame's labels, but for the quirks the manifest
// names. A company-word review has some other word at line 1 column 41 (checked on its own).
std::vector<StoredLabel> stored_labels(const std::set<std::string>& quirks) {
  std::vector<StoredLabel> labels;
  int ratings_shift = 0;  // short ratings: "Sound:" on stand 1, 2, 3 and 4 columns further left
  for (const test::FrameLabel& label : test::frame_labels()) {
    const int line = test::head_line_for_screen_row(label.row);
    int column = label.column;
    if (label.text == "Company:" && quirks.count("company-word") > 0) continue;
    if (label.text == "GType:" && quirks.count("gtype-shift") > 0) column += 1;
    if (line == 6 && quirks.count("short-ratings") > 0) column -= ratings_shift++;
    labels.push_back({line, column, label.text});
  }
  return labels;
}

void expect_review_head(int row, const std::set<std::string>& quirks) {
  for (const StoredLabel& label : stored_labels(quirks)) {
    SCOPED_TRACE(label.text);
    const std::string line = article_line(row, label.line);
    const int after = label.column + static_cast<int>(label.text.size());
    EXPECT_EQ(span(line, label.column, after - 1), label.text) << "column " << label.column;
    EXPECT_EQ(at(line, after), ' ');
    EXPECT_NE(at(line, after + 1), ' ') << "a value follows the blank";
    if (label.line == 6) {
      // Two characters and "/10"; one character in a review with one-digit ratings.
      const int digits = quirks.count("short-ratings") > 0 ? 1 : 2;
      EXPECT_EQ(span(line, after + 1 + digits, after + digits + 3), "/10");
      for (int column = after + 1; column <= after + digits; ++column) {
        const auto c = static_cast<std::uint8_t>(at(line, column));
        EXPECT_TRUE(std::isdigit(c) || (c == 171 && quirks.count("half-point") > 0)) << int{c};
      }
    }
  }
  if (quirks.count("company-word") > 0) {
    const std::string line = article_line(row, 1);
    int end = 41;
    while (std::isalpha(static_cast<unsigned char>(at(line, end)))) ++end;
    EXPECT_GT(end, 41) << "a word at column 41";
    EXPECT_EQ(at(line, end), ':');
    EXPECT_NE(span(line, 41, end), "Company:");
  }
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(span(article_line(row, n), 1, 2), "  ") << "line " << n;
  EXPECT_EQ(at(article_line(row, 6), 1), ' ');
  EXPECT_TRUE(blank(article_line(row, 7)));
}

// Returns how many wholly blank lines end the review.
int expect_review_body(int row) {
  int trailing_blank = 0;
  for (int n = test::review_head_lines + 1; n <= article_lines(row); ++n) {
    SCOPED_TRACE(testing::Message() << "line " << n);
    const std::string line = article_line(row, n);
    if (blank(line)) {
      ++trailing_blank;
      continue;
    }
    EXPECT_EQ(trailing_blank, 0) << "blank lines only at the very end";
    EXPECT_EQ(span(line, 1, 3), "   ");
    EXPECT_EQ(static_cast<std::uint8_t>(at(line, 4)), 179);
    EXPECT_EQ(span(line, 5, 7), "   ");
    EXPECT_EQ(span(line, 78, 80), "   ");
  }
  return trailing_blank;
}

TEST(TextStore, EveryArticleKeepsTheLayoutTheReaderDrawsFrom) {
  ASSERT_EQ(text_store.size(), 584u * 80u);
  std::map<int, int> trailing_blank_lines;  // by row, reviews that end in blank lines
  for (int row = test::first_list_row; row <= test::last_list_row; ++row) {
    SCOPED_TRACE(testing::Message() << "list row " << row);
    const std::set<std::string> quirks = test::quirks_of(row);
    if (row == test::closing_row) {
      ASSERT_EQ(quirks.count("closing"), 1u);
      // Only 50 of its declared 56 lines exist: the store ends there.
      const int stored_lines = text_store_lines - test::first_store_line(row) + 1;
      for (int n = 1; n <= stored_lines; ++n) {
        SCOPED_TRACE(testing::Message() << "line " << n);
        const std::string line = article_line(row, n);
        EXPECT_TRUE(blank(span(line, 1, 9)));
        EXPECT_TRUE(blank(span(line, 72, 80)));
        if (n > stored_lines - 3) {
          EXPECT_TRUE(blank(line));
        }
      }
      continue;
    }
    expect_review_head(row, quirks);
    const int blanks = expect_review_body(row);
    if (blanks > 0) trailing_blank_lines[row] = blanks;
  }
  EXPECT_EQ(trailing_blank_lines.size(), 5u);
  int total = 0;
  for (const auto& [row, count] : trailing_blank_lines) {
    EXPECT_LE(count, 14) << "row " << row;
    total += count;
  }
  EXPECT_EQ(total, 18);
}

// The list row owning a store line, 0 for none; and that line's number within its article.
std::pair<int, int> owner_of(int store_line_number) {
  for (int row = test::first_list_row; row <= test::last_list_row; ++row) {
    const int first = test::first_store_line(row);
    if (store_line_number >= first && store_line_number < first + article_lines(row)) {
      return {row, store_line_number - first + 1};
    }
  }
  return {0, 0};
}

TEST(TextStore, CodesAbove126StandOnlyWhereTheLayoutPutsThem) {
  std::map<int, int> counts;
  for (int line_number = 1; line_number <= text_store_lines; ++line_number) {
    const std::string line = store_line(line_number);
    const auto [row, n] = owner_of(line_number);
    const std::set<std::string> quirks = test::quirks_of(row);
    for (int column = 1; column <= 80; ++column) {
      const auto c = static_cast<std::uint8_t>(at(line, column));
      if (c >= 32 && c <= 126) continue;
      SCOPED_TRACE(testing::Message()
                   << "store line " << line_number << ", column " << column << ", code " << int{c});
      ++counts[c];
      const bool review_body = row != 0 && row != test::closing_row && n > test::review_head_lines;
      switch (c) {
        case 179:  // the rule beside the marker's column
          EXPECT_TRUE(review_body);
          EXPECT_EQ(column, 4);
          break;
        case 250:  // a bullet opening a list item
          EXPECT_TRUE(review_body && quirks.count("bullets") > 0);
          EXPECT_EQ(column, 8);
          EXPECT_EQ(at(line, column + 1), ' ');
          break;
        case 171:  // half a point, inside a rating value
          EXPECT_TRUE(row != 0 && n == 6 && quirks.count("half-point") > 0);
          EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(at(line, column - 1))));
          EXPECT_EQ(span(line, column + 1, column + 3), "/10");
          break;
        default:
          ADD_FAILURE() << "outside the store's repertoire";
      }
    }
  }
  EXPECT_EQ(counts, (std::map<int, int>{{171, 1}, {179, 385}, {250, 6}}));
}

TEST(ArticleTable, CoversTheStoreInWholeLinesWithoutOverlap) {
  struct Span {
    int row;
    int first;  // store index of the first character
    int end;    // one past the last
  };
  std::vector<Span> spans;
  for (int row = test::first_list_row; row <= test::last_list_row; ++row) {
    SCOPED_TRACE(testing::Message() << "list row " << row);
    const ArticleEntry& entry = entry_for(row);
    EXPECT_EQ((entry.start - 1) % 80, 0) << "starts on a line";
    EXPECT_EQ(entry.length % 80, 0) << "whole lines";
    EXPECT_GE(entry.length, 1840) << "the scroll limits need 23 lines";
    spans.push_back({row, entry.start, entry.start + entry.length});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.first < b.first; });
  std::vector<bool> owned(text_store_lines + 1, false);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "list row " << spans[i].row);
    if (i + 1 < spans.size()) {
      EXPECT_LE(spans[i].end, spans[i + 1].first) << "overlaps";
    }
    const int past_store = spans[i].end - 1 - static_cast<int>(text_store_size);
    // Only the closing article's entry runs past the store's end, by its last 6 lines.
    EXPECT_EQ(past_store > 0 ? past_store : 0, spans[i].row == test::closing_row ? 480 : 0);
    for (int line = (spans[i].first - 1) / 80 + 1;
         line <= std::min(text_store_lines, (spans[i].end - 1) / 80); ++line) {
      owned[static_cast<std::size_t>(line)] = true;
    }
  }
  for (int line = 1; line <= text_store_lines; ++line) {
    const bool unowned = line >= 260 && line <= 271;
    EXPECT_EQ(owned[static_cast<std::size_t>(line)], !unowned) << "store line " << line;
    if (unowned) {
      EXPECT_TRUE(blank(store_line(line))) << "store line " << line;
    }
  }

  // The content's own index of the store agrees with the table.
  const std::vector<test::ManifestPiece>& pieces = test::read_manifest();
  ASSERT_EQ(pieces.size(), 19u);
  EXPECT_EQ(pieces.back().first_line + pieces.back().lines - 1, text_store_lines);
  for (const test::ManifestPiece& piece : pieces) {
    SCOPED_TRACE(piece.file);
    if (piece.row == 0) {
      EXPECT_EQ(piece.first_line, 260);
      EXPECT_EQ(piece.lines, 12);
      continue;
    }
    EXPECT_EQ(test::first_store_line(piece.row), piece.first_line);
    EXPECT_EQ(article_lines(piece.row), piece.lines + (piece.row == test::closing_row ? 6 : 0));
  }
}

}  // namespace
}  // namespace gq
