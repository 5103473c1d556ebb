// The content compiler on sound sources: what it builds from them, byte by byte, and how the
// command line behaves around the build.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console/cp437.h"
#include "contentc/contentc.h"
#include "contentc/text.h"
#include "reader/article_table.h"
#include "test_support.h"

namespace gq::contentc::testing {
namespace {

std::optional<Content> compile_fixture(const Fixture& fixture, Diagnostics& diagnostics) {
  return compile(fixture_directory, fixture.tree(), diagnostics);
}

std::string store_line(const Content& content, int line) {
  const auto start = static_cast<std::size_t>((line - 1) * text_store_line_length);
  return {content.text_store.begin() + static_cast<std::ptrdiff_t>(start),
          content.text_store.begin() +
              static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(text_store_line_length))};
}

TEST(ContentcMapping, InvertsCodePage437AsTheReferenceTableHasIt) {
  std::ifstream table(std::string(GQ_REFERENCE_DIR) + "/cp437.tsv");
  ASSERT_TRUE(table) << "cannot open the reference table";
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#' || line.starts_with("code")) continue;
    const int code = std::stoi(line.substr(0, line.find('\t')));
    // stoul stops at the first character that is no hex digit, so only the digits right after "U+"
    // count: U+00E9 and a tab give 0xE9.
    const auto unicode = static_cast<char32_t>(
        std::stoul(line.substr(line.find("U+") + 2, line.find('\t', line.find("U+"))), nullptr, 16));
    SCOPED_TRACE("code " + std::to_string(code));
    ++rows;
    // Code 0 shares U+0020 with the blank; text means the blank, 32.
    EXPECT_EQ(cp437_from_unicode(unicode), code == 0 ? 32 : code);
  }
  // Without this count, a table whose rows were all skipped would pass with nothing compared.
  EXPECT_EQ(rows, 256);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);
}

TEST(ContentcValid, TheFixtureCompilesWithoutReports) {
  Diagnostics diagnostics;
  const auto content = compile_fixture(valid_fixture(), diagnostics);
  // Comparing the list itself, rather than its size, makes a failure print the reports.
  EXPECT_EQ(messages(diagnostics), std::vector<std::string>{});
  EXPECT_TRUE(content.has_value());
}

TEST(ContentcValid, CentresTitlesAndPadsBoardNames) {
  Diagnostics diagnostics;
  const auto content = compile_fixture(valid_fixture(), diagnostics);
  ASSERT_TRUE(content.has_value());
  for (int row = 5; row <= 22; ++row) {
    SCOPED_TRACE("review row " + std::to_string(row));
    const std::string& label = content->review_titles[static_cast<std::size_t>(row - 5)];
    const std::string title = fixture_title(row);
    // Row 21 has a label one cell narrower than the other rows.
    ASSERT_EQ(label.size(), row == 21 ? 20U : 21U);
    const std::size_t left = label.find_first_not_of(' ');
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(label.substr(left, title.size()), title);
    const std::size_t right = label.size() - left - title.size();
    // An odd number of blanks puts the extra one on the right: "Title of row 5" has 14 characters,
    // so 7 blanks split into 3 and 4.
    EXPECT_TRUE(right == left || right == left + 1) << "left " << left << ", right " << right;
    EXPECT_EQ(label.find_first_not_of(' ', left + title.size()), std::string::npos);
  }
  for (int row = 18; row <= 22; ++row) {
    SCOPED_TRACE("board row " + std::to_string(row));
    const std::string& label = content->board_names[static_cast<std::size_t>(row - 18)];
    ASSERT_EQ(label.size(), 22U);
    // One blank, the name and its padding make 22 cells: 1 + 15 + 6 for "Board of row 18".
    EXPECT_EQ(label, " " + fixture_board(row) + std::string(21 - fixture_board(row).size(), ' '));
  }
}

TEST(ContentcValid, MapsGlyphsAndAttributesIntoTheCells) {
  Fixture fixture = valid_fixture();
  const std::u32string glyphs = U"\u00E9\u2591\u2588\u263A\u2302\u00A0 \u00BD\u2502";
  // The put functions take row then column, while cell_offset below takes column then row.
  fixture.pictures[2].put_glyphs(1, 1, glyphs);
  // The lower-case hex digit is deliberate input: the attribute must still come out as 0x8F.
  fixture.pictures[2].legend.push_back("x 8f");
  fixture.pictures[2].put_colours(25, 80, 'x', 1);
  fixture.pictures[2].put_colours(25, 79, 'r', 1);
  Diagnostics diagnostics;
  const auto content = compile_fixture(fixture, diagnostics);
  ASSERT_TRUE(content.has_value()) << ::testing::PrintToString(messages(diagnostics));
  const ScreenImage& image = content->pictures[2];
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    SCOPED_TRACE("column " + std::to_string(k + 1));
    const std::uint8_t byte = image[cell_offset(static_cast<int>(k) + 1, 1)];
    EXPECT_EQ(cp437_to_unicode[byte], glyphs[k] == U' ' ? U' ' : glyphs[k]);
    EXPECT_NE(byte, 0) << "a blank is 32, never 0";
  }
  // The glyph row ends after its ninth character, so column 10 is filled by the compiler and not
  // by the source.
  EXPECT_EQ(image[cell_offset(1 + static_cast<int>(glyphs.size()), 1)], 32) << "padded blank";
  EXPECT_EQ(image[cell_offset(1, 1) + 1], 0x07);
  // A cell is its glyph byte and then its attribute byte, hence the + 1. The legend line for r
  // carries a trailing comment, which must not disturb the value.
  EXPECT_EQ(image[cell_offset(79, 25) + 1], 0x4C);
  EXPECT_EQ(image[cell_offset(80, 25) + 1], 0x8F);
}

TEST(ContentcValid, LaysTheArticlesOutAsTheArticleTableSays) {
  Diagnostics diagnostics;
  const auto content = compile_fixture(valid_fixture(), diagnostics);
  ASSERT_TRUE(content.has_value());
  for (int row = article_first_row; row <= article_last_row; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const ArticleEntry entry = *article_for_row(row);
    const std::string first = store_line(*content, first_store_line(entry));
    // The closing article starts in column 10, so nine blanks come first; a review's first line
    // has "Game:" in column 3. The blank after the title makes sure that the title ends there.
    const std::string opening = row == closing_article_row
                                    ? std::string(9, ' ') + "Closing words, line 1"
                                    : "  Game: " + fixture_title(row) + " ";
    EXPECT_EQ(first.substr(0, opening.size()), opening);
  }
  for (int line = 260; line <= 271; ++line) {
    EXPECT_EQ(store_line(*content, line), std::string(80, ' ')) << "store line " << line;
  }
  // Row 5 leaves its last three lines to the padding.
  EXPECT_EQ(store_line(*content, 50), std::string(80, ' '));
  EXPECT_NE(store_line(*content, 47), std::string(80, ' '));
  // The half point of row 10 and the rule of its body as code page 437.
  const int row_10 = first_store_line(*article_for_row(10));
  // The ratings are a review's sixth line, hence + 5, and the half sign is in column 76, index 75.
  // The cast matters because char may be signed, and 171 would then compare as a negative number.
  EXPECT_EQ(static_cast<std::uint8_t>(store_line(*content, row_10 + 5)[75]), 171);
  // Five heading lines, the ratings and a blank come before the body, so + 7 is its first line;
  // index 3 is column 4.
  EXPECT_EQ(static_cast<std::uint8_t>(store_line(*content, row_10 + 7)[3]), 179);
  const auto count = [&](std::uint8_t byte) {
    return std::count(content->text_store.begin(), content->text_store.end(), byte);
  };
  // A fixture body line holds exactly one rule, so this total is the number of body lines in all
  // reviews. The 6 dots are the bullet items of row 12, and the single 171 is row 10's half point.
  EXPECT_EQ(count(179), 385);
  EXPECT_EQ(count(250), 6);
  EXPECT_EQ(count(171), 1);
}

// ---- the command line -------------------------------------------------------------------

namespace fs = std::filesystem;

// Puts a memory tree on disk for the real tool to read. Output and captured errors live under the
// same root, so the destructor removes them too. Copying is deleted because two owners would
// remove one directory.
struct TempTree {
  fs::path root;
  explicit TempTree(const MemoryTree& tree)
      : root(fs::temp_directory_path() /
             ("gq-contentc-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    for (const auto& [path, text] : tree.files) write(path, text);
  }
  ~TempTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(root, error);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  void write(const std::string& relative, const std::string& text) const {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  [[nodiscard]] std::string content() const { return (root / fixture_directory).string(); }
  [[nodiscard]] std::string output() const { return (root / "out.cpp").string(); }
  [[nodiscard]] std::string errors() const { return (root / "stderr.txt").string(); }

  // Runs the tool; returns its exit status.
  [[nodiscard]] int run(const std::string& arguments) const {
    // Quotes keep the paths whole in the shell. The redirection truncates the file, so errors()
    // holds the latest run only.
    const std::string command =
        std::string("'") + GQ_CONTENTC + "' " + arguments + " 2>'" + errors() + "'";
    const int status = std::system(command.c_str());
    // system returns a wait status, not an exit code; -1 cannot be mistaken for the 0, 1 or 2 the
    // tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A file that cannot be opened reads as an empty string.
  [[nodiscard]] std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(ContentcCommandLine, WritesTheDataOnceAndKeepsItWhenUnchanged) {
  const Fixture fixture = valid_fixture();
  const TempTree disk(fixture.tree());
  const std::string arguments = "'" + disk.content() + "' '" + disk.output() + "'";
  ASSERT_EQ(disk.run(arguments), 0) << disk.read(disk.errors());

  Diagnostics diagnostics;
  const auto content = compile_fixture(fixture, diagnostics);
  ASSERT_TRUE(content.has_value());
  // The in-process build reads from "content" and the tool from a temporary path, so equality also
  // shows that the source location does not leak into the output.
  EXPECT_EQ(disk.read(disk.output()), generate_source(*content));

  const auto written = fs::last_write_time(disk.output());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let a rewrite show in the time
  ASSERT_EQ(disk.run(arguments), 0);
  EXPECT_EQ(fs::last_write_time(disk.output()), written) << "an unchanged result was rewritten";
}

TEST(ContentcCommandLine, ReportsAndWritesNothingWhenASourceIsBroken) {
  Fixture fixture = valid_fixture();
  const TempTree disk(fixture.tree());
  const std::string arguments = "'" + disk.content() + "' '" + disk.output() + "'";
  ASSERT_EQ(disk.run(arguments), 0);
  const std::string before = disk.read(disk.output());

  put(fixture, 6, 9, 5, U"\u2502");
  // The disk copy was made before the change, so the altered article has to be rendered and
  // written again.
  disk.write(Fixture::path("articles/" + article_file(6)),
             fixture.tree().files.at(article_path(6)));
  EXPECT_EQ(disk.run(arguments), 1);
  const std::string expected =
      at(disk.content() + "/articles/row-6.txt", 9, 5,
         "\u2502 only stands in column 4 of a review's body lines");
  // The extra character takes in the newline, so the first report must match as a whole line;
  // later reports are not looked at.
  EXPECT_EQ(disk.read(disk.errors()).substr(0, expected.size() + 1), expected + "\n");
  EXPECT_EQ(disk.read(disk.output()), before);

  // Wrong usage has its own status, apart from the 1 for a broken source.
  EXPECT_EQ(disk.run("only-one-argument"), 2);
}

}  // namespace
}  // namespace gq::contentc::testing
