// The frame around the body: the program's labels over whatever the stored head holds, the
// closing article without a frame, and the loader's copies that the frame and viewport read.

#include <gtest/gtest.h>

#include <cctype>

#include "reader/reader_internal.h"
#include "reader_test_support.h"

namespace gq {
namespace {

using test::article_line;
using test::attr_at;
using test::char_at;
using test::text_at;

// A word of the stored head that stands off the frame's label columns: its screen row, the
// column where the store has it, and its text.
struct DisplacedWord {
  int row;
  int column;
  std::string text;
};

std::vector<DisplacedWord> displaced_words(int list_row, const std::set<std::string>& quirks) {
  std::vector<DisplacedWord> words;
  if (quirks.count("company-word") > 0) {
    const std::string line = article_line(list_row, 1);
    std::size_t end = 40;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
    words.push_back({2, 41, line.substr(40, end - 40 + 1)});  // the word and its colon
  }
  if (quirks.count("gtype-shift") > 0) words.push_back({3, 61, "GType:"});
  if (quirks.count("short-ratings") > 0) {
    // One-digit ratings: each label from "Sound:" on one column further left than the last.
    words.insert(
        words.end(),
        {{24, 16, "Sound:"}, {24, 29, "Playability:"}, {24, 48, "Design:"}, {24, 62, "Overall:"}});
  }
  return words;
}

TEST(ReviewFrame, IrregularHeadsShowTheProgramsLabelsOverTheStoredText) {
  int irregular = 0;
  for (int row = test::first_list_row; row < test::closing_row; ++row) {
    SCOPED_TRACE(testing::Message() << "list row " << row);
    const std::vector<DisplacedWord> words = displaced_words(row, test::quirks_of(row));
    irregular += words.empty() ? 0 : 1;
    const auto run = test::run_program(test::open_row(row));
    const Frame& page = run.last_wait();

    // Only where a word is displaced does painting a label change a character.
    std::set<int> changed_rows;
    std::set<int> displaced_rows;
    for (const DisplacedWord& word : words) displaced_rows.insert(word.row);
    for (int r : {2, 3, 4, 5, 6, 24}) {
      EXPECT_EQ(text_at(page, r), test::painted_head_row(row, r)) << "row " << r;
      if (test::painted_head_row(row, r) != article_line(row, test::head_line_for_screen_row(r))) {
        changed_rows.insert(r);
      }
    }
    EXPECT_EQ(changed_rows, displaced_rows);

    for (const DisplacedWord& word : words) {
      SCOPED_TRACE(word.text);
      const std::string stored = article_line(row, test::head_line_for_screen_row(word.row));
      ASSERT_EQ(stored.substr(static_cast<std::size_t>(word.column - 1), word.text.size()),
                word.text);
      int visible = 0;
      for (std::size_t i = 0; i < word.text.size(); ++i) {
        const int column = word.column + static_cast<int>(i);
        if (test::in_label(column, word.row)) {
          EXPECT_EQ(attr_at(page, column, word.row), 0x0F) << "column " << column;
        } else {
          // What the label leaves of the stored word stays, in the head's grey.
          EXPECT_EQ(char_at(page, column, word.row), static_cast<std::uint8_t>(word.text[i]));
          EXPECT_EQ(attr_at(page, column, word.row), 0x07) << "column " << column;
          ++visible;
        }
      }
      EXPECT_GT(visible, 0) << "part of the stored word shows beside the label";
    }
  }
  EXPECT_EQ(irregular, 6);
}

TEST(ClosingArticle, EachPageLooksTheSameWhicheverKindWasReadBefore) {
  // The closing article drops the frame and the head skip for its own reading only.
  struct Case {
    const char* name;
    int before;
    PcKey move;
    int row;
  };
  const std::vector<Case> cases = {
      {"the last review after it", test::closing_row, keys::up, 21},
      {"the first review after it", test::closing_row, keys::down, 5},
      {"it after the last review", 21, keys::down, test::closing_row},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto second =
        test::run_program(test::open_row(c.before, {keys::end, keys::escape, c.move, keys::enter}));
    const auto direct = test::run_program(test::open_row(c.row));
    EXPECT_TRUE(second.last_wait() == direct.last_wait());
  }
}

// The screens of one reading, from its first wait on.
std::vector<Frame> screens_from(const ScriptDevice& device, std::size_t first) {
  std::vector<Frame> frames;
  for (std::size_t i = first; i < device.waits().size(); ++i) {
    frames.push_back(device.waits()[i].frame);
  }
  return frames;
}

TEST(ArticleLoading, AShortArticleAfterALongOneLeavesItsTailUnshown) {
  struct Case {
    int long_row;
    int short_row;
  };
  const std::vector<Case> cases = {{5, 14}, {test::closing_row, 15}, {12, 6}};
  const std::vector<PcKey> reading = {keys::down, keys::end, keys::page_up, keys::escape};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.long_row << " then row " << c.short_row);
    ScriptDevice device;
    TextConsole console(device);
    ReaderState reader;
    std::uint8_t section_key = 0;
    device.type({keys::escape});
    open_article(console, reader, section_key, c.long_row);
    const ArticleEntry& long_entry = test::entry_for(c.long_row);
    // The copy stops at the store's end: what lies past it is never written.
    const int copied =
        std::min<int>(long_entry.length, static_cast<int>(text_store_size) - long_entry.start + 1);
    for (int i = copied + 1; i <= view_buffer_size; ++i) {
      ASSERT_EQ(reader.view_buffer.at(i), 0) << i;
    }

    const std::size_t first = device.waits().size();
    device.type(reading);
    open_article(console, reader, section_key, c.short_row);
    const ArticleEntry& short_entry = test::entry_for(c.short_row);
    EXPECT_EQ(reader.article_length, short_entry.length);
    for (int i = 1; i <= copied; ++i) {
      const bool is_short = i <= short_entry.length;
      const int store_index = (is_short ? short_entry.start : long_entry.start) + i - 1;
      ASSERT_EQ(reader.view_buffer.at(i), text_store[static_cast<std::size_t>(store_index - 1)])
          << "view buffer " << i << (is_short ? ", the short article" : ", the long one's tail");
    }

    // Nothing of the tail reaches the screen: the reading looks as it does from a fresh start.
    ScriptDevice fresh_device;
    fresh_device.type(reading);
    TextConsole fresh_console(fresh_device);
    ReaderState fresh;
    open_article(fresh_console, fresh, section_key, c.short_row);
    EXPECT_TRUE(screens_from(device, first) == screens_from(fresh_device, 0));
    EXPECT_TRUE(reader.show_review_header);
  }
}

}  // namespace
}  // namespace gq
