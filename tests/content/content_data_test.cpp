// The content the program is built with: it passes every check, and the generated data holds
// what the menus and the reader rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/content.h"
#include "contentc/contentc.h"
#include "reader/article_table.h"

namespace gq {
namespace {

// Reads the character bytes of length cells, going right from column, and skips their attributes.
// Columns and rows count from 1. The stretch has to fit in the row, since nothing here checks it.
std::string cells_text(const ScreenImage& image, int column, int row, std::size_t length) {
  std::string out;
  for (std::size_t k = 0; k < length; ++k) {
    out.push_back(static_cast<char>(image[cell_offset(column + static_cast<int>(k), row)]));
  }
  return out;
}

// Attributes of the cells, each one listed; a mismatch names its column.
void expect_attributes(const ScreenImage& image, int first, int last, int row,
                       std::uint8_t attribute) {
  // Both ends are included: 55 to 68 is 14 cells.
  for (int column = first; column <= last; ++column) {
    // A cell is a character byte followed by its attribute byte, hence the + 1.
    EXPECT_EQ(image[cell_offset(column, row) + 1], attribute)
        << "row " << row << " column " << column;
  }
}

std::string store_line(int line) {
  const auto start = static_cast<std::ptrdiff_t>((line - 1) * text_store_line_length);
  return {text_store.begin() + start, text_store.begin() + start + text_store_line_length};
}

TEST(ContentData, TheSourcesPassEveryCheck) {
  contentc::Diagnostics diagnostics;
  const auto content = contentc::compile(GQ_CONTENT_DIR, contentc::DiskTree(), diagnostics);
  // Each diagnostic becomes a failure of its own before the assert ends the test, so a broken
  // source shows where it is broken and not just that compiling failed.
  for (const auto& diagnostic : diagnostics.all()) ADD_FAILURE() << contentc::format(diagnostic);
  ASSERT_TRUE(content.has_value()) << "the content in " << GQ_CONTENT_DIR << " does not compile";

  // The data the program links is exactly what the sources give.
  for (std::size_t n = 0; n < picture_count; ++n) {
    SCOPED_TRACE("picture " + std::to_string(n));
    EXPECT_EQ(screen_images[n].image, content->pictures[n]);
  }
  EXPECT_EQ(text_store, content->text_store);
  for (std::size_t k = 0; k < review_titles.size(); ++k) {
    EXPECT_EQ(review_titles[k], content->review_titles[k]) << "row " << k + 5;
  }
  for (std::size_t k = 0; k < board_names.size(); ++k) {
    EXPECT_EQ(board_names[k], content->board_names[k]) << "row " << k + 18;
  }
}

TEST(ContentData, EveryRecordHasTheHeaderOfAnEightyByTwentyFiveScreen) {
  for (std::size_t n = 0; n < picture_count; ++n) {
    SCOPED_TRACE("picture " + std::to_string(n));
    const std::array<std::uint8_t, 6> header = {80, 0, 25, 0, 0xA0, 0x0F};
    EXPECT_EQ(screen_images[n].header, header);
  }
}

TEST(ContentData, MainMenuShowsItsLabelsInBlackOnGrey) {
  const ScreenImage& image = screen_images[picture::main_menu].image;
  // The labels include their padding and fill the 14 cells of columns 55-68, so the blanks around
  // the words are compared and coloured too.
  const std::array<std::string, 4> labels = {" Introduction ", " Ware Reviews ",
                                             " ZoK Releases ", "   Credits    "};
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const int row = 19 + static_cast<int>(k);
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(cells_text(image, 55, row, 14), labels[k]);
    expect_attributes(image, 55, 68, row, 0x70);
  }
}

TEST(ContentData, ReviewListShowsTheTitlesInsideItsFrame) {
  const ScreenImage& image = screen_images[picture::review_list].image;
  for (int row = 5; row <= 22; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::string_view title = review_titles[static_cast<std::size_t>(row - 5)];
    // Row 21's title is one cell shorter and covers columns 30-49, the others 30-50. The last
    // column below, 29 + size, follows from this.
    ASSERT_EQ(title.size(), row == 21 ? 20U : 21U);
    EXPECT_EQ(cells_text(image, 30, row, title.size()), title);
    expect_attributes(image, 30, 29 + static_cast<int>(title.size()), row, 0x0F);
  }
  // The dividers directly above and below the titles need these exact end glyphs, while the frame
  // columns further down accept a range.
  for (int row : {4, 23}) {
    EXPECT_EQ(image[cell_offset(30, row)], 195) << "row " << row;
    EXPECT_EQ(image[cell_offset(50, row)], 180) << "row " << row;
  }
  for (int row = 4; row <= 23; ++row) {
    for (int column : {28, 29, 51, 52}) {
      const std::uint8_t glyph = image[cell_offset(column, row)];
      EXPECT_TRUE(glyph >= 176 && glyph <= 223) << "row " << row << " column " << column;
    }
  }
}

TEST(ContentData, BoardListShowsTheNamesInItsBox) {
  const ScreenImage& image = screen_images[picture::board_list].image;
  for (int row = 18; row <= 22; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::string_view name = board_names[static_cast<std::size_t>(row - 18)];
    ASSERT_EQ(name.size(), 22U);
    EXPECT_EQ(cells_text(image, 46, row, name.size()), name);
    // The leading blank in column 46 has its own attribute; the other 21 cells of the name share a
    // different one.
    expect_attributes(image, 46, 46, row, 0x7F);
    expect_attributes(image, 47, 67, row, 0x78);
    EXPECT_EQ(image[cell_offset(45, row)], 219);
    EXPECT_EQ(image[cell_offset(68, row)], 219);
  }
}

TEST(ContentData, TheLastAdvertisementBlinksInTwoRunsOfTwentyOneCells) {
  const ScreenImage& image = screen_images[9].image;
  int cells = 0;
  int runs = 0;
  for (int row = 1; row <= screen_rows; ++row) {
    // Starting afresh on each row makes a blinking stretch that continues from column 80 into the
    // next row count as two runs.
    bool in_run = false;
    for (int column = 1; column <= screen_columns; ++column) {
      // The top bit of a text-mode attribute is the blink bit.
      const bool blinking = (image[cell_offset(column, row) + 1] & 0x80) != 0;
      if (blinking) ++cells;
      if (blinking && !in_run) ++runs;
      in_run = blinking;
    }
  }
  EXPECT_EQ(cells, 21);
  EXPECT_EQ(runs, 2);
}

TEST(ContentData, EveryArticleStartsWhereTheTableSays) {
  for (int row = article_first_row; row <= article_last_row; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const ArticleEntry entry = *article_for_row(row);
    // start counts store characters from 1, so an article on a line boundary starts at 1, 81, 161
    // and so on. The line checks below make sense only for such a start.
    ASSERT_EQ((entry.start - 1) % text_store_line_length, 0);
    const int first = first_store_line(entry);
    ASSERT_LE(first, text_store_lines);
    if (row == closing_article_row) {
      // No review head; its text starts from column 10 and the store's last lines are blank.
      EXPECT_EQ(store_line(first).substr(0, 9), std::string(9, ' '));
      for (int line = text_store_lines - 2; line <= text_store_lines; ++line) {
        EXPECT_EQ(store_line(line), std::string(80, ' ')) << "store line " << line;
      }
      continue;
    }
    // Seen from the first line, + 5 is the ratings line, + 6 a blank one and + 7 the first body
    // line, with the rule in column 4 (index 3).
    EXPECT_EQ(store_line(first).substr(0, 8), "  Game: ");
    EXPECT_EQ(store_line(first + 5).substr(0, 9), " Grafix: ");
    EXPECT_EQ(store_line(first + 6), std::string(80, ' '));
    EXPECT_EQ(static_cast<std::uint8_t>(store_line(first + 7)[3]), 179);
  }
  // These twelve lines belong to no article but still take up room, so the articles stored after
  // them depend on their number.
  for (int line = 260; line <= 271; ++line) {
    EXPECT_EQ(store_line(line), std::string(80, ' ')) << "store line " << line;
  }
}

TEST(ContentData, TheStoreHoldsOnlyItsRepertoire) {
  for (std::size_t k = 0; k < text_store.size(); ++k) {
    const std::uint8_t byte = text_store[k];
    // Printable ASCII plus three code page 437 bytes: 179 is the vertical rule, 250 the list
    // bullet and 171 the half point.
    const bool allowed = (byte >= 32 && byte <= 126) || byte == 179 || byte == 250 || byte == 171;
    EXPECT_TRUE(allowed) << "store index " << k + 1 << " holds " << int{byte};
  }
  // Exact totals catch a character lost or added in a place where its value alone would pass.
  EXPECT_EQ(std::count(text_store.begin(), text_store.end(), 179), 385);
  EXPECT_EQ(std::count(text_store.begin(), text_store.end(), 250), 6);
  EXPECT_EQ(std::count(text_store.begin(), text_store.end(), 171), 1);
}

}  // namespace
}  // namespace gq
