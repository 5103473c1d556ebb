// The content compiler against broken sources: each case breaks one rule of a valid fixture
// and names the exact file:line:column report it must produce (and nothing else).

#include <gtest/gtest.h>

#include <functional>

#include "contentc/contentc.h"
#include "test_support.h"

namespace gq::contentc::testing {
namespace {

using Messages = std::vector<std::string>;

// One case: change breaks a valid fixture, and expected gives the reports that must follow.
// expected is a function of the changed fixture, not a fixed list, because line numbers depend on
// what change added or removed.
struct Broken {
  std::string name;
  std::function<void(Fixture&)> change;
  std::function<Messages(const Fixture&)> expected;
};

// Runs the cases independently of each other. The whole list of messages is compared, in order, so
// a surplus report fails a case just as a lost one does. A case that expects no message also
// demands that compile returns content, and one with messages that it returns none.
void expect_reports(const std::vector<Broken>& cases) {
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.name);
    // A fresh fixture per case keeps one case's damage out of the next.
    Fixture fixture = valid_fixture();
    broken.change(fixture);
    Diagnostics diagnostics;
    // The tree is taken after the change, so the compiler reads the broken sources.
    const auto content = compile(fixture_directory, fixture.tree(), diagnostics);
    EXPECT_EQ(messages(diagnostics), broken.expected(fixture));
    EXPECT_EQ(content.has_value(), broken.expected(fixture).empty());
  }
}

// ---- pictures ---------------------------------------------------------------------------

TEST(ContentcPictures, ReportsFormatProblemsWhereTheyAre) {
  // Rows, columns and line helpers such as glyph_line count from 1, while the fixture's vectors
  // are indexed from 0: glyphs[4] is row 5. A report points at the first character that is wrong,
  // or at the place where something should have been.
  expect_reports({
      {"glyph line longer than 80",
       [](Fixture& f) { f.pictures[2].glyphs[4] = std::u32string(81, U'x'); },
       [](const Fixture& f) {
         // Column 81 is the first character past the row's 80.
         return Messages{at(f.picture_path(2), f.pictures[2].glyph_line(5), 81,
                            "glyph line is 81 characters long; a row holds 80")};
       }},
      {"glyph that code page 437 lacks",
       [](Fixture& f) { f.pictures[3].put_glyphs(1, 10, U"\u20AC"); },
       [](const Fixture& f) {
         // The column counts characters, not bytes of the UTF-8 file.
         return Messages{at(f.picture_path(3), f.pictures[3].glyph_line(1), 10,
                            "'\u20AC' (U+20AC) is not in code page 437")};
       }},
      {"tab in a glyph row",
       [](Fixture& f) { f.pictures[8].put_glyphs(12, 5, U"\t"); },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(8), f.pictures[8].glyph_line(12), 5,
                            "tab character: the content uses blanks only")};
       }},
      {"colour letter missing from the legend",
       [](Fixture& f) { f.pictures[5].put_colours(3, 8, 'z', 1); },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(5), f.pictures[5].colour_line(3), 8,
                            "colour letter 'z' is not in the legend")};
       }},
      {"colour line of 79 letters",
       [](Fixture& f) { f.pictures[6].colours[10].pop_back(); },
       [](const Fixture& f) {
         // With a letter gone from the end, column 80 is the cell left without one. The next case
         // is its counterpart: there column 81 is the surplus letter.
         return Messages{at(f.picture_path(6), f.pictures[6].colour_line(11), 80,
                            "colour line has 79 letters; a row needs exactly 80")};
       }},
      {"colour line of 81 letters",
       [](Fixture& f) { f.pictures[6].colours[0] += 'k'; },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(6), f.pictures[6].colour_line(1), 81,
                            "colour line has 81 letters; a row needs exactly 80")};
       }},
      {"bad hex byte in the legend",
       [](Fixture& f) { f.pictures[7].legend[0] = "k 0G"; },
       [](const Fixture& f) {
         // In "k 0G" the key is column 1 and the digits are columns 3 and 4, so the report points
         // at the G and not at the start of the byte.
         return Messages{at(f.picture_path(7), f.pictures[7].legend_line(1), 4,
                            "the attribute is a hex byte of two digits (00-FF)")};
       }},
      {"legend key defined twice",
       [](Fixture& f) { f.pictures[7].legend.push_back("k 01"); },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(7), f.pictures[7].legend_line(8), 1,
                            "legend key 'k' is defined twice")};
       }},
      {"legend entry with trailing text",
       [](Fixture& f) { f.pictures[7].legend[1] = "W 0F white"; },
       [](const Fixture& f) {
         // The key takes column 1 and the attribute columns 3-4; "white" begins in column 6.
         return Messages{at(f.picture_path(7), f.pictures[7].legend_line(2), 6,
                            "unexpected text after the attribute (a comment starts with '#')")};
       }},
      {"24 glyph lines",
       [](Fixture& f) { f.pictures[2].glyphs.pop_back(); },
       [](const Fixture& f) {
         // The shortage shows up where the "colours:" header comes too early, so the report sits
         // there. The header's line is worked out after the pop and has already moved up by one.
         return Messages{at(f.picture_path(2), f.pictures[2].colours_header_line(), 1,
                            "\"glyphs:\" needs 25 lines before \"colours:\"; found 24")};
       }},
      {"26 colour lines",
       [](Fixture& f) { f.pictures[2].colours.push_back(std::string(80, 'k')); },
       [](const Fixture& f) {
         // The extra line is well formed in itself; its position alone makes it wrong.
         return Messages{at(f.picture_path(2), f.pictures[2].colour_line(26), 1,
                            "text after the 25 colour lines")};
       }},
      {"24 colour lines",
       [](Fixture& f) { f.pictures[2].colours.pop_back(); },
       [](const Fixture& f) {
         // The reported line is the one after the last line present, where the 25th should be.
         return Messages{at(f.picture_path(2), f.pictures[2].colour_line(25), 1,
                            "\"colours:\" needs 25 lines; found 24")};
       }},
      {"no legend",
       [](Fixture& f) { f.extra_files[f.picture_path(2)] = "# art\nglyphs:\n"; },
       [](const Fixture& f) {
         return Messages{
             at(f.picture_path(2), 2, 1, "expected \"legend:\" (comment lines start with '#')")};
       }},
      {"missing picture",
       [](Fixture& f) { f.pictures[7].name.clear(); },
       [](const Fixture&) {
         // Clearing the name takes the picture out of the tree. With no file to point at, the
         // report uses a pattern for the path and the position 1:1.
         return Messages{at(Fixture::path("pictures/07-*.pic"), 1, 1, "picture 07 is missing")};
       }},
      {"catalogue number beyond 09",
       [](Fixture& f) { f.extra_files[Fixture::path("pictures/10-extra.pic")] = ""; },
       [](const Fixture&) {
         // The file is empty, yet just its name is reported: a picture with a number out of range
         // is not checked any further.
         return Messages{at(Fixture::path("pictures/10-extra.pic"), 1, 1,
                            "a picture is named NN-name.pic (or .bin, .xb, .ans), NN from 00 to 09")};
       }},
      {"two files for one number",
       [](Fixture& f) {
         // A complete, valid picture is used, so the clash of numbers is the one thing wrong.
         f.extra_files[Fixture::path("pictures/03-again.pic")] = f.pictures[3].render();
       },
       [](const Fixture& f) {
         // The added file has taken the number first, so the fixture's own picture 03 is the one
         // reported as the duplicate.
         return Messages{at(f.picture_path(3), 1, 1,
                            "picture 03 is already " + Fixture::path("pictures/03-again.pic"))};
       }},
  });
}

// A picture's credit lines come before "legend:", in the fixture as title, author and group. Their
// lengths are limited by the SAUCE record that exports carry, and a report about a value's length
// points at the first character that does not fit.
TEST(ContentcPictures, ChecksTheCreditTheExportsCarry) {
  expect_reports({
      {"no author",
       [](Fixture& f) { f.pictures[4].credit.erase(f.pictures[4].credit.begin() + 1); },
       [](const Fixture& f) {
         // A line that is absent has no position of its own, so the report goes to the "legend:"
         // header, by which it should have come.
         return Messages{at(f.picture_path(4), f.pictures[4].legend_header_line(), 1,
                            "missing \"author: ...\" before \"legend:\" (the picture's author, "
                            "as its exports credit it)")};
       }},
      {"a title longer than SAUCE holds",
       [](Fixture& f) { f.pictures[2].credit[0] = "title: " + std::string(36, 'T'); },
       [](const Fixture& f) {
         // "title: " takes 7 columns, so 35 characters fill columns 8-42 and the 36th stands in
         // column 43.
         return Messages{at(f.picture_path(2), f.pictures[2].credit_line(1), 43,
                            "the title is 36 characters long; a SAUCE record holds 35")};
       }},
      {"an author longer than SAUCE holds",
       [](Fixture& f) { f.pictures[2].credit[1] = "author: Lumen Moth of the Quarter"; },
       [](const Fixture& f) {
         // "author: " takes 8 columns, so 20 characters fill columns 9-28 and the 21st stands in
         // column 29.
         return Messages{at(f.picture_path(2), f.pictures[2].credit_line(2), 29,
                            "the author is 25 characters long; a SAUCE record holds 20")};
       }},
      {"the group given twice",
       [](Fixture& f) { f.pictures[7].credit.push_back("group: ZoK"); },
       [](const Fixture& f) {
         // The repeat is reported at its own line and names the line of the first one, which is
         // worked out from the fixture.
         return Messages{at(f.picture_path(7), f.pictures[7].credit_line(4), 1,
                            "\"group:\" is given twice (first on line " +
                                std::to_string(f.pictures[7].credit_line(3)) + ")")};
       }},
      {"no blank after the colon",
       [](Fixture& f) { f.pictures[7].credit[2] = "group:ZoK"; },
       [](const Fixture& f) {
         // The field name and its colon take columns 1-6; column 7 is where the blank belongs.
         return Messages{at(f.picture_path(7), f.pictures[7].credit_line(3), 7,
                            "expected one blank after \"group:\", then the group")};
       }},
      {"a character SAUCE cannot hold",
       [](Fixture& f) { f.pictures[8].credit[1] = "author: Pike\u263Astaff"; },
       [](const Fixture& f) {
         // "author: " and four letters take columns 1-12. The message is not the one for a
         // character outside code page 437: credit values have a rule of their own.
         return Messages{at(f.picture_path(8), f.pictures[8].credit_line(2), 13,
                            "'\u263A' (U+263A) cannot stand in a SAUCE record")};
       }},
      {"an unknown field",
       [](Fixture& f) { f.pictures[8].credit.push_back("artist: Pikestaff"); },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(8), f.pictures[8].credit_line(4), 1,
                            "unknown field \"artist:\": a picture names its title:, author: "
                            "and group: before \"legend:\"")};
       }},
  });
}

// Menu labels, list titles and board names must stand in fixed cells in fixed colours. A label
// gives one report for its first wrong character and one wrong colour likewise one report, however
// many cells differ. Attributes are reported at the colour line, characters at the glyph line.
TEST(ContentcPictures, ChecksTheMenuLabelsCellByCell) {
  expect_reports({
      {"main-menu label one cell to the right",
       [](Fixture& f) { f.pictures[0].put_glyphs(20, 55, U"  Ware Reviews "); },
       [](const Fixture& f) {
         // The shifted text still has a blank in column 55, as the label does. Column 56 is the
         // first to differ, and the 12 cells after it add no reports.
         return Messages{at(f.picture_path(0), f.pictures[0].glyph_line(20), 56,
                            "row 20 must show the label \" Ware Reviews \" in columns 55-68; "
                            "here is ' ' (32) where the label has 'W' (87)")};
       }},
      {"main-menu label cell in another colour",
       [](Fixture& f) { f.pictures[0].put_colours(22, 68, 'k', 1); },
       [](const Fixture& f) {
         // Column 68 holds a trailing blank of the label. Blanks count too, since their background
         // colour is visible.
         return Messages{at(f.picture_path(0), f.pictures[0].colour_line(22), 68,
                            "the label \"   Credits    \" (row 22, columns 55-68) must be in "
                            "attribute 70; this cell has 07")};
       }},
      {"main-menu label drawn in the bar's colours",
       [](Fixture& f) { f.pictures[0].put_colours(19, 55, 'H', 14); },
       [](const Fixture& f) {
         // The 14 cells are all wrong here, but the label is reported once, at its first cell.
         return Messages{at(f.picture_path(0), f.pictures[0].colour_line(19), 55,
                            "the label \" Introduction \" (row 19, columns 55-68) must be in "
                            "attribute 70; this cell has 7F")};
       }},
      {"review list shows another title than lists.txt",
       [](Fixture& f) {
         // lists_line counts from 1, so the vector index is one less.
         f.lists[static_cast<std::size_t>(f.lists_line("review 9 ") - 1)] =
             "review 9 Title of row 99";
         // "Game:" must agree with lists.txt. Without this change the article would add a second
         // report to the case.
         put(f, 9, 1, 9, U"Title of row 99");  // the review's head renamed with it
       },
       [](const Fixture& f) {
         // Titles are centred, with the odd blank on the right. "Title of row 9" has 14 characters
         // and starts in column 33 after three blanks; so does the 15-character new title. The two
         // agree up to the first 9 in column 46, and column 47 is the first difference.
         return Messages{at(f.picture_path(1), f.pictures[1].glyph_line(9), 47,
                            "row 9 must show the label \"   Title of row 99   \" in columns "
                            "30-50; here is ' ' (32) where the label has '9' (57)")};
       }},
      {"row 21's title centred in 21 instead of 20",
       [](Fixture& f) { f.pictures[1].put_glyphs(21, 30, U"   Title of row 21   "); },
       [](const Fixture& f) {
         // Row 21 has 20 cells. The 15-character title leaves 5 blanks, 2 on the left and 3 on the
         // right, so its T belongs in column 32. Centred in 21 cells it would start in column 33.
         return Messages{at(f.picture_path(1), f.pictures[1].glyph_line(21), 32,
                            "row 21 must show the label \"  Title of row 21   \" in columns "
                            "30-49; here is ' ' (32) where the label has 'T' (84)")};
       }},
      {"review title cell in another colour",
       [](Fixture& f) { f.pictures[1].put_colours(14, 40, 'k', 1); },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(1), f.pictures[1].colour_line(14), 40,
                            "the title \"   Title of row 14   \" (row 14, columns 30-50) must "
                            "be in attribute 0F; this cell has 07")};
       }},
      {"gap in the list frame",
       [](Fixture& f) { f.pictures[1].put_glyphs(10, 51, U" "); },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(1), f.pictures[1].glyph_line(10), 51,
                            "the list frame needs a line-drawing or block character (176-223) in "
                            "columns 28-29 and 51-52 of rows 4-23; here is ' ' (32)")};
       }},
      {"a rule of letters, reported once for its column",
       [](Fixture& f) {
         // Rows 4 to 23 are 20 rows. One report stands for the column, at its top row, and counts
         // the other 19, so a rule drawn wrongly from top to bottom does not flood the output.
         for (int row = 4; row <= 23; ++row) f.pictures[1].put_glyphs(row, 52, U"I");
       },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(1), f.pictures[1].glyph_line(4), 52,
                            "the list frame needs a line-drawing or block character (176-223) in "
                            "columns 28-29 and 51-52 of rows 4-23; here is 'I' (73) (and "
                            "in 19 more rows of this column)")};
       }},
      {"divider without its end piece",
       [](Fixture& f) { f.pictures[1].put_glyphs(23, 50, U"\u2500"); },
       [](const Fixture& f) {
         // The replacement, 196, is itself a line-drawing character within 176-223. The end of a
         // divider must still be exactly 180, so the looser frame rule does not apply to column
         // 50.
         return Messages{at(f.picture_path(1), f.pictures[1].glyph_line(23), 50,
                            "the divider on row 23 needs '\u2524' (180) in column 50; here is "
                            "'\u2500' (196)")};
       }},
      {"board name one cell to the right",
       [](Fixture& f) { f.pictures[4].put_glyphs(19, 46, U"  Board of row 19"); },
       [](const Fixture& f) {
         // A board name is not centred: it follows one blank and is filled up on the right, here 1
         // + 15 + 6 = 22 cells. The first letter belongs in column 47, where the shifted text has
         // its second blank.
         return Messages{at(f.picture_path(4), f.pictures[4].glyph_line(19), 47,
                            "row 19 must show the label \" Board of row 19      \" in columns "
                            "46-67; here is ' ' (32) where the label has 'B' (66)")};
       }},
      {"board name's leading blank in the letters' colour",
       [](Fixture& f) { f.pictures[4].put_colours(18, 46, 'G', 1); },
       [](const Fixture& f) {
         // Column 46 and columns 47-67 have different attributes. This case and the next swap the
         // two colours, one at each end of the name, so both sides of the border between them are
         // covered.
         return Messages{at(f.picture_path(4), f.pictures[4].colour_line(18), 46,
                            "the blank before the board name \" Board of row 18      \" (row "
                            "18, column 46) must be in attribute 7F; this cell has 78")};
       }},
      {"board name letter in the blank's colour",
       [](Fixture& f) { f.pictures[4].put_colours(22, 67, 'H', 1); },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(4), f.pictures[4].colour_line(22), 67,
                            "the board name \" Board of row 22      \" (row 22, columns 47-67) "
                            "must be in attribute 78; this cell has 7F")};
       }},
      {"board box side not a full block",
       [](Fixture& f) { f.pictures[4].put_glyphs(20, 68, U"\u258C"); },
       [](const Fixture& f) {
         // The half block 221 is a block character as well, but the sides of this box accept 219
         // and nothing else.
         return Messages{at(f.picture_path(4), f.pictures[4].glyph_line(20), 68,
                            "the board box needs '\u2588' (219) in columns 45 and 68 of rows "
                            "18-22; here is '\u258C' (221)")};
       }},
  });
}

// In the fixture picture 9 blinks in row 3, columns 5-14, and row 20, columns 30-40: 10 + 11 = 21
// cells in two runs. The rule concerns the picture as a whole, so reports go to the "colours:"
// header and list the runs found. The last case shows that another picture may blink freely.
TEST(ContentcPictures, CountsTheBlinkingCellsOfPictureNine) {
  expect_reports({
      {"22 blinking cells",
       [](Fixture& f) { f.pictures[9].put_colours(3, 15, 'B', 1); },
       [](const Fixture& f) {
         // The extra cell in column 15 touches the first run and lengthens it, so the number of
         // runs stays right and the total alone is wrong.
         return Messages{at(f.picture_path(9), f.pictures[9].colours_header_line(), 1,
                            "picture 9 needs exactly 21 blinking cells in two horizontal runs; "
                            "it has 22 in 2 runs: row 3 columns 5-15, row 20 columns 30-40")};
       }},
      {"21 blinking cells in three runs",
       [](Fixture& f) {
         // Taking column 10 out splits the run, and adding column 15 restores the total: 5 + 5 +
         // 11 = 21. Now the number of runs alone is wrong.
         f.pictures[9].put_colours(3, 10, 'k', 1);
         f.pictures[9].put_colours(3, 15, 'B', 1);
       },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(9), f.pictures[9].colours_header_line(), 1,
                            "picture 9 needs exactly 21 blinking cells in two horizontal runs; "
                            "it has 21 in 3 runs: row 3 columns 5-9, row 3 columns 11-15, row "
                            "20 columns 30-40")};
       }},
      {"a run that wraps to the next row is two runs",
       [](Fixture& f) {
         // The ten cells of row 3 move to the last five of that row and the first five of row 4.
         // They are neighbours in memory, but runs are horizontal and end with their row.
         f.pictures[9].put_colours(3, 5, 'k', 10);
         f.pictures[9].put_colours(3, 76, 'B', 5);
         f.pictures[9].put_colours(4, 1, 'B', 5);
       },
       [](const Fixture& f) {
         return Messages{at(f.picture_path(9), f.pictures[9].colours_header_line(), 1,
                            "picture 9 needs exactly 21 blinking cells in two horizontal runs; "
                            "it has 21 in 3 runs: row 3 columns 76-80, row 4 columns 1-5, row "
                            "20 columns 30-40")};
       }},
      {"blinking cells elsewhere are free",
       [](Fixture& f) { f.pictures[5].put_colours(1, 1, 'B', 3); },
       [](const Fixture&) { return Messages{}; }},
  });
}

// ---- lists.txt ----------------------------------------------------------------------------

void set_list_line(Fixture& f, const std::string& starts_with, const std::string& text) {
  // Replaces the first-found line that begins with starts_with. Give the row number with its
  // trailing blank, so that the number cannot match as the start of a longer one. If the new text
  // begins differently, expected has to look it up by its new start.
  f.lists[static_cast<std::size_t>(f.lists_line(starts_with) - 1)] = text;
}

// A line of the list has a keyword, a row and a text. These changes leave picture 1, picture 4 and
// the articles showing the old text, yet one report is expected in each broken case: an entry
// already rejected is not compared with what the pictures and articles show.
TEST(ContentcLists, ReportsEveryBrokenEntry) {
  expect_reports({
      {"title too short",
       [](Fixture& f) { set_list_line(f, "review 6 ", "review 6 Tiny"); },
       [](const Fixture& f) {
         // "review 6 " takes 9 columns, so the title starts in column 10, where its length is
         // reported.
         return Messages{at(lists_path(), f.lists_line("review 6 "), 10,
                            "a title has 6 to 19 characters; this one has 4")};
       }},
      {"title too long",
       [](Fixture& f) { set_list_line(f, "review 7 ", "review 7 Twenty characters!!!"); },
       [](const Fixture& f) {
         // The limit of 19 leaves one blank on each side within a row of 21 cells.
         return Messages{at(lists_path(), f.lists_line("review 7 "), 10,
                            "a title has 6 to 19 characters; this one has 20")};
       }},
      {"board name too short",
       [](Fixture& f) { set_list_line(f, "board 18 ", "board 18  Short"); },
       [](const Fixture& f) {
         // Two blanks follow the row number here, which is accepted; the name therefore starts in
         // column 11.
         return Messages{at(lists_path(), f.lists_line("board 18 "), 11,
                            "a board name has 9 to 20 characters; this one has 5")};
       }},
      {"row given twice",
       [](Fixture& f) { set_list_line(f, "review 8 ", "review 7 Another title"); },
       [](const Fixture& f) {
         // Two lines now begin with "review 7 ", so each is looked up with a word of its title.
         // The later one is at fault, at its row number in column 8. That row 8 has lost its title
         // is not reported as well.
         return Messages{
             at(lists_path(), f.lists_line("review 7 Another"), 8,
                "row 7 already has a title on line " +
                    std::to_string(f.lists_line("review 7 Title")))};
       }},
      {"board row out of range",
       [](Fixture& f) { set_list_line(f, "board 18 ", "board 17  Board of row 18"); },
       [](const Fixture& f) {
         // Row 18 is left without a name by this change, but the bad number is the one report
         // expected.
         return Messages{at(lists_path(), f.lists_line("board 17 "), 7,
                            "a board row is 18 to 22, not 17")};
       }},
      {"unknown keyword",
       [](Fixture& f) { set_list_line(f, "review 5 ", "title 5 Title of row 5"); },
       [](const Fixture& f) {
         return Messages{at(lists_path(), f.lists_line("title 5 "), 1,
                            "expected \"review <row> <title>\" or \"board <row> <name>\"")};
       }},
      {"trailing blank after a title",
       [](Fixture& f) { set_list_line(f, "review 5 ", "review 5 Title of row 5 "); },
       [](const Fixture& f) {
         // "review 5 " and 14 characters of title fill columns 1-23; the stray blank is column 24.
         // It would count towards the centring without being seen in the file.
         return Messages{at(lists_path(), f.lists_line("review 5 "), 24,
                            "trailing blank: the text would not be centred as it reads")};
       }},
      {"title character code page 437 lacks",
       [](Fixture& f) { set_list_line(f, "review 5 ", "review 5 Title of row \u20AC"); },
       [](const Fixture& f) {
         // The title starts in column 10 and has 13 characters before the euro sign, which puts
         // the sign in column 23.
         return Messages{at(lists_path(), f.lists_line("review 5 "), 23,
                            "'\u20AC' (U+20AC) is not in code page 437")};
       }},
      {"a code page 437 letter beyond ASCII, in lists.txt and picture 1 alike",
       [](Fixture& f) {
         // A valid case: lists may use letters of code page 437 that articles may not. Picture 1
         // has to change along with the list. The title has 13 characters, leaving 4 blanks on
         // each side of it in 21 cells.
         set_list_line(f, "review 5 ", "review 5 Caf\u00E9 of row 5");
         f.pictures[1].put_glyphs(5, 30, U"    Caf\u00E9 of row 5    ");
       },
       [](const Fixture&) { return Messages{}; }},
  });
}

// ---- the manifest -------------------------------------------------------------------------

void set_manifest_line(Fixture& f, const std::string& file, const std::string& text) {
  // The entry is found by its file name. As with the list, a change that renames the file must be
  // looked up by the new name afterwards.
  f.manifest[static_cast<std::size_t>(f.manifest_line(file) - 1)] = text;
}

// The line after the last one. Reports about the manifest as a whole, such as totals and rows left
// out, are placed there because no single entry is to blame.
int manifest_end(const Fixture& f) { return static_cast<int>(f.manifest.size()) + 1; }

// Finds the entry whose file name is "-": blank store lines that belong to no article.
int blank_entry_line(const Fixture& f) { return f.manifest_line("-"); }

// An entry gives a file, its number of store lines, its row and perhaps a quirk. Entries stand in
// store order, so the line counts before an article decide where it starts, and this must agree
// with the article table built into the reader. One wrong entry can thus upset totals, positions
// and the checks of an article, and the cases spell out which of these reports follow.
TEST(ContentcManifest, ReportsEntriesQuirksAndStorePositions) {
  expect_reports({
      {"unknown quirk",
       [](Fixture& f) { set_manifest_line(f, "row-6.txt", "row-6.txt  25  6  sparkles"); },
       [](const Fixture& f) {
         // The name takes columns 1-9, the count 12-13 and the row 16; the quirk starts in column
         // 19.
         return Messages{at(manifest_path(), f.manifest_line("row-6.txt"), 19,
                            "unknown quirk \"sparkles\" (known: company-word, gtype-shift, "
                            "short-ratings, half-point, bullets, closing)")};
       }},
      {"one company-word review fewer than the store has",
       [](Fixture& f) { set_manifest_line(f, "row-13.txt", "row-13.txt  30  13"); },
       [](const Fixture& f) {
         // One change, two reports. The total drops to 2, and row 13's article still has
         // "Publisher:", which nothing permits once its mark is gone.
         return Messages{at(manifest_path(), manifest_end(f), 1,
                            "2 articles marked company-word: the store has exactly 3"),
                         at(article_path(13), 1, 41,
                            "line 1 has \"Publisher:\" at column 41 where \"Company:\" "
                            "belongs; another word there is only for reviews marked "
                            "company-word in the manifest")};
       }},
      {"a second half-point review",
       [](Fixture& f) { set_manifest_line(f, "row-6.txt", "row-6.txt  25  6  half-point"); },
       [](const Fixture& f) {
         // Row 6 comes before row 10 in the store, so the rightful half-point review is the one
         // counted as too many. Row 6 is then reported too, because its ratings contain no half
         // point.
         return Messages{at(manifest_path(), f.manifest_line("row-10.txt"), 21,
                            "one half-point too many: the store has exactly 1"),
                         at(article_path(6), 6, 1,
                            "the manifest marks this review half-point, but no rating uses "
                            "\u00BD")};
       }},
      {"closing quirk on another row",
       [](Fixture& f) { set_manifest_line(f, "row-21.txt", "row-21.txt  25  21  closing"); },
       [](const Fixture& f) {
         // Column 17 is the row number, not the quirk: the row and the mark contradict each other.
         // The next case has the opposite contradiction and the same column.
         return Messages{at(manifest_path(), f.manifest_line("row-21.txt"), 17,
                            "only row 22 is the closing article")};
       }},
      {"row 22 not marked closing",
       [](Fixture& f) { set_manifest_line(f, "row-22.txt", "row-22.txt  50  22"); },
       [](const Fixture& f) {
         return Messages{at(manifest_path(), f.manifest_line("row-22.txt"), 17,
                            "row 22 is the closing article: mark it closing")};
       }},
      {"row given twice",
       [](Fixture& f) { set_manifest_line(f, "row-7.txt", "row-7.txt  34  6"); },
       [](const Fixture& f) {
         // Row 7 is left without an article, which is not reported on top of the duplicate.
         return Messages{at(manifest_path(), f.manifest_line("row-7.txt"), 16,
                            "row 6 already has an article (line " +
                                std::to_string(f.manifest_line("row-6.txt")) + ")")};
       }},
      {"row left out",
       [](Fixture& f) { f.manifest.erase(f.manifest.begin() + f.manifest_line("row-21.txt") - 1); },
       [](const Fixture& f) {
         // The articles after the gap start too early and the total is short, but just the row
         // left out is reported.
         return Messages{at(manifest_path(), manifest_end(f), 1, "no article for row 21")};
       }},
      {"blank lines with a quirk",
       [](Fixture& f) { set_manifest_line(f, "-", "-  12  -  bullets"); },
       [](const Fixture& f) {
         // "-" stands in both column 1 and column 8, for the file and the row; the quirk begins in
         // column 11.
         return Messages{at(manifest_path(), blank_entry_line(f), 11,
                            "blank lines take no quirks")};
       }},
      {"article file without .txt",
       [](Fixture& f) { set_manifest_line(f, "row-6.txt", "row-6  25  6"); },
       [](const Fixture& f) {
         // The entry now has to be found as "row-6", since the lookup goes by the name as written.
         return Messages{at(manifest_path(), f.manifest_line("row-6"), 1,
                            "an article file is a plain name ending in .txt, or '-'")};
       }},
      {"article file missing",
       [](Fixture& f) { set_manifest_line(f, "row-14.txt", "missing.txt  23  14"); },
       [](const Fixture& f) {
         return Messages{at(manifest_path(), f.manifest_line("missing.txt"), 1,
                            "cannot read missing.txt beside the manifest")};
       }},
      {"two articles swapped in store order",
       [](Fixture& f) {
         // The two entries trade places, so the names, counts and rows are still right
         // individually and just the order is wrong.
         std::swap(f.manifest[static_cast<std::size_t>(f.manifest_line("row-16.txt") - 1)],
                   f.manifest[static_cast<std::size_t>(f.manifest_line("row-10.txt") - 1)]);
       },
       [](const Fixture& f) {
         return Messages{at(manifest_path(), f.manifest_line("row-10.txt"), 1,
                            "row 10's article starts at store line 76 here; the article table "
                            "has it at line 101")};
       }},
      {"unowned blank lines moved into an article",
       [](Fixture& f) {
         std::swap(f.manifest[static_cast<std::size_t>(f.manifest_line("row-18.txt") - 1)],
                   f.manifest[static_cast<std::size_t>(blank_entry_line(f) - 1)]);
       },
       [](const Fixture& f) {
         return Messages{at(manifest_path(), blank_entry_line(f), 1,
                            "these blank lines (store lines 229-240) overlap row 18's article "
                            "(store lines 229-259)")};
       }},
      {"closing article one line short",
       [](Fixture& f) { set_manifest_line(f, "row-22.txt", "row-22.txt  49  22  closing"); },
       [](const Fixture& f) {
         return Messages{
             at(manifest_path(), f.manifest_line("row-22.txt"), 13,
                "row 22's article has 50 lines in the article table (store lines 535-584); the "
                "manifest gives 49"),
             at(manifest_path(), manifest_end(f), 1,
                "the line counts add up to 583; the store has 584 lines"),
             at(article_path(22), 47, 10, "the closing article's last three lines are blank")};
       }},
  });
}

// ---- articles -----------------------------------------------------------------------------

const char32_t* const ratings_short =
    U" Grafix: 4/10  Sound: 3/10  Playability: 5/10  Design: 4/10  Overall: 4/10";
// Values of two characters put "Sound:" in column 17, "Playability:" in 31, "Design:" in 51 and
// "Overall:" in 66. In the short form above each value is one character narrower, so these labels
// move left by 1, 2, 3 and 4 columns. The cases use the two lines to give a review the form its
// manifest entry does not allow.
const char32_t* const ratings_normal =
    U" Grafix: 08/10  Sound: 07/10  Playability: 09/10  Design: 08/10  Overall: 08/10";

// The head is seven lines with labels in fixed columns: five header lines, the ratings and a blank
// line. put(f, row, line, column, text) overwrites cells of row's article, so text that is not
// covered stays and a case must keep the rest of the line valid.
TEST(ContentcArticles, ChecksTheReviewHead) {
  expect_reports({
      {"label one column off",
       [](Fixture& f) { put(f, 6, 2, 26, U" Date: 12/94"); },
       [](const Fixture&) {
         // The leading blank pushes "Date:" to column 27. The report names column 26, where the
         // label belongs.
         return Messages{at(article_path(6), 2, 26, "header line 2 needs \"Date:\" at column 26")};
       }},
      {"value running into the next label",
       [](Fixture& f) { put(f, 6, 1, 9, std::u32string(32, U'x')); },
       [](const Fixture&) {
         // 32 characters from column 9 reach column 40, the one blank that has to separate the
         // value from "Company:" in column 41.
         return Messages{at(article_path(6), 1, 40,
                            "the value of \"Game:\" runs into column 40; leave a blank before "
                            "\"Company:\" at column 41")};
       }},
      {"label without a value",
       [](Fixture& f) { article_line(f, 6, 4) = U"  Controls: Keyboard                    Reviewer:"; },
       [](const Fixture&) {
         // "Reviewer:" fills columns 41-49 and a blank follows in 50, so the value should begin in
         // column 51, past the end of this line.
         return Messages{at(article_path(6), 4, 51, "\"Reviewer:\" has no value")};
       }},
      {"two blanks before a value",
       [](Fixture& f) { put(f, 6, 3, 10, U"  VGA 256 col"); },
       [](const Fixture&) {
         // "Grafix:" ends in column 9. Column 10 is the required blank and column 11 the second
         // one, where the value should already have begun.
         return Messages{at(article_path(6), 3, 11, "one blank between \"Grafix:\" and its value")};
       }},
      {"text in column 1 of a header line",
       [](Fixture& f) { put(f, 6, 5, 1, U"x"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 5, 1, "columns 1-2 of a header line are blank")};
       }},
      {"rule character in a header value",
       [](Fixture& f) { put(f, 6, 3, 30, U"\u2502"); },
       [](const Fixture&) {
         // The rule character is allowed in articles, so what is reported is its place and not the
         // character.
         return Messages{at(article_path(6), 3, 30,
                            "\u2502 only stands in column 4 of a review's body lines")};
       }},
      {"line 7 not blank",
       [](Fixture& f) { put(f, 6, 7, 1, U"x"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 7, 1, "line 7 of a review is blank")};
       }},
      {"Game: naming another title than the review's list row",
       [](Fixture& f) { put(f, 6, 1, 9, U"Title of row 7"); },
       [](const Fixture&) {
         // The length and layout of the value are fine; what fails is the comparison with
         // lists.txt. The report sits in column 9, where the value of "Game:" starts.
         return Messages{at(article_path(6), 1, 9,
                            "the review list shows row 6 as \"Title of row 6\" (lists.txt); "
                            "\"Game:\" names \"Title of row 7\"")};
       }},
  });
}

// Each quirk is checked in both directions: a review without the mark may not have the oddity, and
// a review with the mark must have it. A mark left behind after an article is corrected is
// therefore an error too.
TEST(ContentcArticles, AllowsTheQuirksOnlyWhereTheManifestNamesThem) {
  expect_reports({
      {"GType shifted without gtype-shift",
       [](Fixture& f) { put(f, 6, 2, 60, U" GType: Puzzle"); },
       [](const Fixture&) {
         // The report points at column 60, where the label belongs, and mentions 61, where it was
         // found.
         return Messages{at(article_path(6), 2, 60,
                            "\"GType:\" stands at column 61, which is only for reviews marked "
                            "gtype-shift in the manifest; here it belongs at column 60")};
       }},
      {"gtype-shift named, GType in its usual column",
       [](Fixture& f) { put(f, 8, 2, 60, U"GType: Puzzle "); },
       [](const Fixture&) {
         // Row 8 is the marked review here. The text fills columns 60-73, so its last blank clears
         // the cell in which "GType: Puzzle" would end when it starts in column 61.
         return Messages{at(article_path(8), 2, 60,
                            "the manifest marks this review gtype-shift: \"GType:\" stands at "
                            "column 61, not 60")};
       }},
      {"another word than Company: without company-word",
       [](Fixture& f) { put(f, 5, 1, 41, U"Maker: Kiln Works  "); },
       [](const Fixture&) {
         // The two blanks bring the text to the 19 characters of "Company: Kiln Works", so no
         // letters of the old text remain behind it.
         return Messages{at(article_path(5), 1, 41,
                            "line 1 has \"Maker:\" at column 41 where \"Company:\" belongs; "
                            "another word there is only for reviews marked company-word in the "
                            "manifest")};
       }},
      {"company-word named, Company: written",
       [](Fixture& f) { put(f, 16, 1, 41, U"Company: Kiln Works   "); },
       [](const Fixture&) {
         return Messages{at(article_path(16), 1, 41,
                            "the manifest marks this review company-word: line 1 needs another "
                            "word than \"Company:\" at column 41")};
       }},
      {"one-digit ratings without short-ratings",
       [](Fixture& f) { article_line(f, 6, 6) = ratings_short; },
       [](const Fixture&) {
         // The first value, in column 10, is already too short. The labels after it are out of
         // place as well, but the wrong form is reported once instead of label by label.
         return Messages{at(article_path(6), 6, 10,
                            "one-digit ratings are only for the review marked short-ratings in "
                            "the manifest; write two (\"07/10\")")};
       }},
      {"short-ratings named, two-digit ratings written",
       [](Fixture& f) { article_line(f, 15, 6) = ratings_normal; },
       [](const Fixture&) {
         // The same column 10 with the opposite mistake. Again the shifted labels add no reports.
         return Messages{at(article_path(15), 6, 10,
                            "the manifest marks this review short-ratings: one digit per rating "
                            "(\"7/10\"), the labels from \"Sound:\" on one to four columns "
                            "further left")};
       }},
      {"half point outside the half-point review",
       [](Fixture& f) { put(f, 6, 6, 76, U"\u00BD"); },
       [](const Fixture&) {
         // Column 76 is the second character of the "Overall:" value, where a half point could
         // stand if the review were marked.
         return Messages{at(article_path(6), 6, 76,
                            "\u00BD only in a rating of the review marked half-point")};
       }},
      {"half-point named, no half point written",
       [](Fixture& f) { article_line(f, 10, 6) = ratings_normal; },
       [](const Fixture&) {
         // There is no half point to point at, so the report goes to the start of the ratings
         // line.
         return Messages{at(article_path(10), 6, 1,
                            "the manifest marks this review half-point, but no rating uses "
                            "\u00BD")};
       }},
      {"two half points",
       [](Fixture& f) { put(f, 10, 6, 60, U"\u00BD"); },
       [](const Fixture&) {
         // Row 10 already has its half point in column 76. The added one in column 60 is read
         // first, so the original is reported as the second.
         return Messages{at(article_path(10), 6, 76, "only one rating in the store uses \u00BD")};
       }},
      {"bullet outside the bullets review",
       [](Fixture& f) { put(f, 6, 9, 8, U"\u00B7"); },
       [](const Fixture&) {
         // Column 8 is the right column for a bullet; the review is the wrong one.
         return Messages{at(article_path(6), 9, 8,
                            "\u00B7 only opens a list item, in column 8 of the review marked "
                            "bullets")};
       }},
      {"bullet one column right",
       [](Fixture& f) { put(f, 12, 11, 8, U" \u00B7"); },
       [](const Fixture& f) {
         // The shift makes the bullet wrong in column 9 and also takes one away from the list, so
         // 5 remain of the 6 needed. The article's own report comes first, then the count, at the
         // quirk in column 21 of the manifest entry.
         return Messages{at(article_path(12), 11, 9,
                            "\u00B7 only opens a list item, in column 8 of the review marked "
                            "bullets"),
                         at(manifest_path(), f.manifest_line("row-12.txt"), 21,
                            "the review marked bullets opens 5 list items with \u00B7; it needs 6")};
       }},
      {"five list items",
       [](Fixture& f) { put(f, 12, 16, 8, U"-"); },
       [](const Fixture& f) {
         // A hyphen is ordinary body text, so the article has nothing to report and just the count
         // notices the change.
         return Messages{at(manifest_path(), f.manifest_line("row-12.txt"), 21,
                            "the review marked bullets opens 5 list items with \u00B7; it needs 6")};
       }},
  });
}

// A rating takes five characters, for example columns 24-28 for "Sound:": two for the value and
// three for "/10". Each report points at the exact character that breaks this pattern.
TEST(ContentcArticles, ChecksTheRatingsLine) {
  expect_reports({
      {"rating with a letter",
       [](Fixture& f) { put(f, 6, 6, 24, U"7x"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 6, 25,
                            "a rating is two characters (digits, or a digit and \u00BD), then "
                            "\"/10\"")};
       }},
      {"rating above ten",
       [](Fixture& f) { put(f, 6, 6, 44, U"11"); },
       [](const Fixture&) {
         // Both characters are digits, so the form is right and the value itself is checked: 11 of
         // 10.
         return Messages{at(article_path(6), 6, 44, "rating 11 is more than 10")};
       }},
      {"label misspelt",
       [](Fixture& f) { put(f, 6, 6, 17, U"sound:"); },
       [](const Fixture&) {
         // Labels are compared with their capitals.
         return Messages{at(article_path(6), 6, 17, "the ratings line needs \"Sound:\" at column 17")};
       }},
      {"text after the last rating",
       [](Fixture& f) { put(f, 6, 6, 80, U"x"); },
       [](const Fixture&) {
         // The last rating ends in column 79, which leaves column 80 free for stray text.
         return Messages{at(article_path(6), 6, 80, "unexpected text in the ratings line")};
       }},
      {"out of ten written as /1O",
       [](Fixture& f) { put(f, 6, 6, 26, U"/1O"); },
       [](const Fixture&) {
         // The letter O in place of the zero is column 28; the "/1" before it is correct.
         return Messages{at(article_path(6), 6, 28, "a rating ends in \"/10\"")};
       }},
  });
}

// A body line has blanks in columns 1-3, the rule in column 4, blanks up to column 7 and text in
// columns 8-77. The layout cases go just over one of these borders; the rest concern characters
// and line ends, which are checked with the same precision.
TEST(ContentcArticles, ChecksTheBodyLines) {
  expect_reports({
      {"rule in column 5",
       [](Fixture& f) { put(f, 6, 10, 5, U"\u2502"); },
       [](const Fixture&) {
         // The rule in column 4 is still there, so the second one is the only thing wrong.
         return Messages{at(article_path(6), 10, 5,
                            "\u2502 only stands in column 4 of a review's body lines")};
       }},
      {"no rule in column 4",
       [](Fixture& f) { put(f, 6, 9, 4, U" "); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 9, 4, "a body line needs \u2502 in column 4")};
       }},
      {"text in column 2",
       [](Fixture& f) { put(f, 6, 9, 2, U"x"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 9, 2, "columns 1-3 of a body line are blank")};
       }},
      {"text from column 7",
       [](Fixture& f) { put(f, 6, 9, 7, U"x"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 9, 7, "body text starts in column 8")};
       }},
      {"text in column 78",
       [](Fixture& f) { put(f, 6, 9, 78, U"x"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 9, 78, "body text ends by column 77")};
       }},
      {"line of 81 characters",
       [](Fixture& f) { put(f, 6, 9, 81, U"x"); },
       [](const Fixture&) {
         // put lengthens the line to reach column 81. The length is reported and not also that the
         // text goes beyond column 77.
         return Messages{at(article_path(6), 9, 81,
                            "line is 81 characters long; a store line holds 80")};
       }},
      {"half point in the body",
       [](Fixture& f) { put(f, 6, 9, 20, U"\u00BD"); },
       [](const Fixture&) {
         // The half point belongs to the characters articles may use, so it gets a message about
         // its place, unlike the letter in the next case.
         return Messages{at(article_path(6), 9, 20, "\u00BD only stands in a rating value")};
       }},
      {"code page 437 letter outside the article repertoire",
       [](Fixture& f) { put(f, 6, 9, 20, U"\u00E9"); },
       [](const Fixture&) {
         // This letter exists in code page 437 and is accepted in lists.txt, but articles allow a
         // smaller set. The case after it uses a character the code page lacks, which gives a
         // different message.
         return Messages{at(article_path(6), 9, 20,
                            "'\u00E9' (U+00E9) is not allowed in articles: only printable "
                            "ASCII, \u2502, \u00B7 and \u00BD")};
       }},
      {"character code page 437 lacks",
       [](Fixture& f) { put(f, 6, 9, 20, U"\u201C"); },
       [](const Fixture&) {
         return Messages{
             at(article_path(6), 9, 20, "'\u201C' (U+201C) is not in code page 437")};
       }},
      {"tab",
       [](Fixture& f) { put(f, 6, 9, 20, U"\t"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 9, 20, "tab character: the content uses blanks only")};
       }},
      {"malformed UTF-8",
       [](Fixture& f) {
         // Fixture lines are UTF-32 and cannot hold malformed UTF-8, so the broken bytes go into
         // the rendered file. 0xC3 opens a two-byte sequence, but "(" is no continuation byte.
         std::string text = f.tree().files.at(article_path(6));
         text.insert(text.find("Body line 2 "), "\xC3(");
         f.extra_files[article_path(6)] = text;
       },
       [](const Fixture&) {
         // The rule before the text takes three bytes in UTF-8 but counts as one column, so the
         // bad byte is in column 8.
         return Messages{at(article_path(6), 9, 8, "malformed UTF-8 (byte 0xC3)")};
       }},
      {"carriage return inside a line",
       [](Fixture& f) { put(f, 6, 8, 60, U"\r"); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 8, 60,
                            "carriage return: save the file with plain '\\n' line ends")};
       }},
      {"DOS line ends, reported once",
       [](Fixture& f) {
         // The change touches each line of the article, as saving with DOS line ends would.
         for (std::u32string& line : f.articles.at(article_file(6))) line += U"\r";
       },
       [](const Fixture&) {
         return Messages{at(article_path(6), 1, 60,
                            "carriage return: save the file with plain '\\n' line ends")};
       }},
      {"file longer than its count",
       [](Fixture& f) { article_line(f, 14, 24) = U"   \u2502   one more"; },
       [](const Fixture&) {
         // Row 14's article has 23 lines in the manifest. The first line beyond them is reported,
         // and the surplus does not shift the articles behind it, because the positions come from
         // the counts.
         return Messages{at(article_path(14), 24, 1,
                            "the file has 24 lines; the manifest gives this article 23")};
       }},
  });
}

// A file may stop before its article's count is reached; the lines up to the count are then blank.
// Blank lines at the ends of reviews are thus partly invisible in the files, so they are counted
// per review and across the store.
TEST(ContentcArticles, ChecksBlankLinesAcrossTheStore) {
  expect_reports({
      {"blank line inside a body",
       [](Fixture& f) { article_line(f, 6, 12).clear(); },
       [](const Fixture&) {
         return Messages{at(article_path(6), 12, 1,
                            "wholly blank lines only end a review; a paragraph break is a line "
                            "holding only \u2502 in column 4")};
       }},
      {"text on the last line of a review without blank lines at its end",
       [](Fixture& f) { put(f, 6, 25, 8, U"The last word."); },
       [](const Fixture&) {
         // Row 6's article has 25 lines and normally ends with one that holds just the rule. Text
         // put there would be lost to the reader, so a spare last line is required.
         return Messages{at(article_path(6), 25, 8,
                            "the reader never shows a review's last line: end the review with "
                            "a line holding only \u2502, or with blank lines")};
       }},
      {"a sixth review ending with a blank line",
       [](Fixture& f) { article_line(f, 6, 25).clear(); },
       [](const Fixture& f) {
         // The fixture's five reviews end with 3 + 8 + 2 + 1 + 4 = 18 blank lines. Clearing row
         // 6's last line makes it a sixth with 1, hence 19. The list follows store order, not row
         // order.
         return Messages{at(manifest_path(), manifest_end(f), 1,
                            "five reviews end with blank lines, 18 in all; here 6 reviews end "
                            "with 19: row-5.txt 3, row-6.txt 1, row-20.txt 8, row-18.txt 2, "
                            "row-7.txt 1, row-11.txt 4")};
       }},
      {"fifteen blank lines at a review's end",
       [](Fixture& f) {
         // The file already leaves out the review's 3 blank lines. Dropping 12 more lines while
         // the manifest's count stays the same makes 3 + 12 = 15, one above the limit.
         auto& lines = f.articles.at(article_file(5));
         lines.resize(lines.size() - 12);
       },
       [](const Fixture& f) {
         // The review breaks its own limit, and the store's total rises from 18 to 30. The number
         // of reviews is still five, so the total alone is wrong in the second report.
         return Messages{
             at(article_path(5), 36, 1,
                "the review ends with 15 blank lines; at most 14 (line 36, blank past the end "
                "of the file)"),
             at(manifest_path(), manifest_end(f), 1,
                "five reviews end with blank lines, 18 in all; here 5 reviews end with 30: "
                "row-5.txt 15, row-20.txt 8, row-18.txt 2, row-7.txt 1, row-11.txt 4")};
       }},
  });
}

// The closing article has no head and no rule. Its text stays in columns 10-71, and the last three
// of its 50 lines are blank. The first two cases sit one column outside each border.
TEST(ContentcArticles, ChecksTheClosingArticle) {
  expect_reports({
      {"text in column 9",
       [](Fixture& f) { put(f, 22, 1, 9, U"x"); },
       [](const Fixture&) {
         return Messages{at(article_path(22), 1, 9,
                            "the closing article's text stays within columns 10-71")};
       }},
      {"text in column 72",
       [](Fixture& f) { put(f, 22, 2, 72, U"x"); },
       [](const Fixture&) {
         return Messages{at(article_path(22), 2, 72,
                            "the closing article's text stays within columns 10-71")};
       }},
      {"a rule",
       [](Fixture& f) { put(f, 22, 3, 20, U"\u2502"); },
       [](const Fixture&) {
         // Column 20 is within the text's borders, so the character itself is refused here,
         // although reviews need it in their body lines.
         return Messages{at(article_path(22), 3, 20, "no \u2502 in the closing article: it has no rule")};
       }},
      {"text in its last three lines",
       [](Fixture& f) { put(f, 22, 48, 10, U"more"); },
       [](const Fixture&) {
         return Messages{
             at(article_path(22), 48, 10, "the closing article's last three lines are blank")};
       }},
  });
}

}  // namespace
}  // namespace gq::contentc::testing
