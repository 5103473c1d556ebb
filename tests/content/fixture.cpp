/*
 * Builds a complete set of content sources in memory: lists, ten pictures, the articles and their
 * manifest. valid_fixture fills the editable form, tests change single lines or cells of it, and
 * tree() then renders whatever stands there into file texts. Article lengths and order come from
 * the reader's article table, and one quirk per row steers both the manifest entry and the article
 * text, so the two agree until a test parts them. Rows, columns and file lines count from 1
 * throughout.
 */
#include "fixture.h"

#include <algorithm>
#include <stdexcept>

#include "contentc/text.h"
#include "reader/article_table.h"

namespace gq::contentc::testing {
namespace {

// Widens byte by byte, which is right for ASCII only; other characters need a U"" literal.
std::u32string u32(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// The quirks the fixture gives each row, the same spread the store needs.
std::string quirks_of(int row) {
  // The name goes into the manifest and also selects the odd spot in review(), so a change here
  // moves both together. An empty name leaves the manifest's last field empty.
  switch (row) {
    case 16: case 9: case 13: return "company-word";
    case 19: case 8: return "gtype-shift";
    case 15: return "short-ratings";
    case 10: return "half-point";
    case 12: return "bullets";
    case 22: return "closing";
    default: return "";
  }
}

// Wholly blank lines that end a review: five reviews, 18 in all. Some are written out, some
// left to the padding (the file ends early).
struct Trailing {
  // Written lines appear in the file as empty lines; padded ones count in the manifest's length
  // but are absent from the file. Row 20 has both kinds.
  int written = 0;
  int padded = 0;
};
Trailing trailing_of(int row) {
  switch (row) {
    case 5: return {0, 3};
    case 11: return {4, 0};
    case 18: return {0, 2};
    case 7: return {1, 0};
    case 20: return {3, 5};
    default: return {};
  }
}

// The labels as the lists show them, written out here rather than taken from the compiler.
std::string list_label(const std::string& title, int row) {
  // The title must fit its 20 or 21 cells, since this unsigned subtraction would wrap. For row 21,
  // 20 - 15 leaves 5 blanks: 2 left, 3 right.
  const std::size_t blanks = (row == 21 ? 20 : 21) - title.size();
  return std::string(blanks / 2, ' ') + title + std::string(blanks - blanks / 2, ' ');
}
std::string board_label(const std::string& name) {
  return " " + name + std::string(21 - name.size(), ' ');
}

// Overwrites from a 1-based column and keeps whatever follows. A short line first grows with
// blanks: two characters at column 3 of an empty line make it four long.
void place(std::u32string& line, int column, std::u32string_view text) {
  const auto at = static_cast<std::size_t>(column - 1);
  if (line.size() < at + text.size()) line.resize(at + text.size(), U' ');
  line.replace(at, text.size(), text);
}

std::u32string ratings_line(int row) {
  if (quirks_of(row) == "short-ratings") {
    return u32(" Grafix: 4/10  Sound: 3/10  Playability: 5/10  Design: 4/10  Overall: 4/10");
  }
  std::u32string line =
      u32(" Grafix: 08/10  Sound: 07/10  Playability: 09/10  Design: 08/10  Overall: 08/10");
  // Column 75 is the first digit of the overall score, so "08/10" becomes "7½/10" at the same
  // width.
  if (quirks_of(row) == "half-point") place(line, 75, U"7\u00BD");
  return line;
}

// Lays out five heading lines, the ratings, a blank, the body and any written blank lines. The
// count passed in is the manifest's, so it includes the padded lines that the result leaves out.
std::vector<std::u32string> review(int row, int lines) {
  const std::string quirk = quirks_of(row);
  std::vector<std::u32string> out(5);
  place(out[0], 3, u32("Game: " + fixture_title(row)));
  place(out[0], 41, quirk == "company-word" ? U"Publisher: Kiln Works" : U"Company: Kiln Works");
  place(out[1], 3, U"Released by: ZoK");
  place(out[1], 26, U"Date: 12/94");
  place(out[1], 41, U"Size: 2 disks");
  place(out[1], quirk == "gtype-shift" ? 61 : 60, U"GType: Puzzle");
  place(out[2], 3, U"Grafix: VGA 256 col");
  place(out[2], 41, U"Sounds: Adlib");
  place(out[3], 3, U"Controls: Keyboard");
  place(out[3], 41, U"Reviewer: Tessary");
  place(out[4], 3, U"Available: The Rusty Anchor");
  place(out[4], 41, U"Installation: Unzip and run");
  out.push_back(ratings_line(row));
  out.emplace_back();
  const Trailing trailing = trailing_of(row);
  // Seven lines precede the body. For example, 50 lines with 3 padded leave a body of 40.
  const int body = lines - 7 - trailing.written - trailing.padded;
  const bool ends_in_blanks = trailing.written + trailing.padded > 0;
  for (int k = 1; k <= body; ++k) {
    // Tested before the paragraph break, so k = 6 is still a bullet; k from 4 to 9 gives items 1
    // to 6.
    if (quirk == "bullets" && k >= 4 && k <= 9) {
      out.push_back(U"   \u2502   \u00B7 item " + u32(std::to_string(k - 3)));
    } else if (k % 6 == 0 || (k == body && !ends_in_blanks)) {
      // A paragraph break; also the last line, which the reader never shows.
      out.push_back(U"   \u2502");
    } else {
      std::u32string line = U"   \u2502   ";
      place(line, 8, u32("Body line " + std::to_string(k) + " of row " + std::to_string(row)));
      // k = 6 also leaves 1 when divided by 5, but the branches above have already taken it.
      if (k % 5 == 1) place(line, 77, U"!");  // text may reach column 77
      out.push_back(line);
    }
  }
  for (int k = 0; k < trailing.written; ++k) out.emplace_back();
  return out;
}

// The closing article: text within columns 10-71, blank lines where it likes, and the last
// three lines left to the padding.
std::vector<std::u32string> closing(int lines) {
  std::vector<std::u32string> out;
  // The last three lines count in the manifest but are not written, so the compiler has to supply
  // them.
  for (int k = 1; k <= lines - 3; ++k) {
    if (k % 7 == 0) {
      out.emplace_back();
      continue;
    }
    std::u32string line;
    place(line, 10, u32("Closing words, line " + std::to_string(k)));
    // Together with the start in column 10, this full stop puts text on both edges of the
    // permitted columns.
    if (k % 9 == 1) place(line, 71, U".");
    out.push_back(line);
  }
  return out;
}

PictureSource blank_picture(std::string name) {
  PictureSource picture;
  picture.name = std::move(name);
  picture.legend = {"k 07", "W 0F", "g 70", "H 7F", "G 78", "B 8F", "r 4C  # red on red"};
  // Glyph rows start empty and rely on the compiler's padding, whereas colour rows are given at
  // their full 80 letters.
  picture.glyphs.assign(25, U"");
  picture.colours.assign(25, std::string(80, 'k'));
  return picture;
}

void draw_main_menu(PictureSource& picture) {
  const std::array<std::u32string_view, 4> labels = {U" Introduction ", U" Ware Reviews ",
                                                      U" ZoK Releases ", U"   Credits    "};
  // The 16 columns from 54 leave one cell on either side of the 14-cell labels, and rows 18 and 23
  // do the same above and below.
  for (int row = 18; row <= 23; ++row) picture.put_colours(row, 54, 'g', 16);
  for (int k = 0; k < 4; ++k) picture.put_glyphs(19 + k, 55, labels[static_cast<std::size_t>(k)]);
  picture.put_glyphs(2, 10, U"\u2588\u2588\u2580\u2580\u2584\u2584 \u2591\u2592\u2593");
}

void draw_review_list(PictureSource& picture) {
  for (int row = 4; row <= 23; ++row) {
    picture.put_glyphs(row, 28, U"\u2551\u2502");
    picture.put_glyphs(row, 51, U"\u2502\u2551");
  }
  for (int row : {4, 23}) {
    // The corner pieces and 19 dashes make 21 cells, columns 30 to 50, exactly the space between
    // the side borders.
    picture.put_glyphs(row, 30, U"\u251C" + std::u32string(19, U'\u2500') + U"\u2524");
  }
  for (int row = 5; row <= 22; ++row) {
    const std::string label = list_label(fixture_title(row), row);
    picture.put_glyphs(row, 30, u32(label));
    // Row 21's label is 20 cells, so it ends in column 49, and column 50 keeps the default colour.
    picture.put_colours(row, 30, 'W', static_cast<int>(label.size()));
  }
}

void draw_board_list(PictureSource& picture) {
  for (int row = 18; row <= 22; ++row) {
    std::u32string framed = U"\u2588";
    framed += u32(board_label(fixture_board(row)));
    picture.put_glyphs(row, 45, framed + U"\u2588");
    // The label's leading blank in column 46 has a colour of its own; the other 21 cells reach
    // column 67, just before the closing block.
    picture.put_colours(row, 46, 'H', 1);
    picture.put_colours(row, 47, 'G', 21);
  }
}

}  // namespace

std::string fixture_title(int row) {
  return row == 22 ? "Signing Off" : "Title of row " + std::to_string(row);
}

std::string fixture_board(int row) { return "Board of row " + std::to_string(row); }

std::string PictureSource::render() const {
  std::string out = "# fixture picture " + name + "\n";
  for (const std::string& line : credit) out += line + "\n";
  out += "legend:\n";
  for (const std::string& line : legend) out += line + "\n";
  out += "glyphs:\n";
  for (const std::u32string& row : glyphs) out += utf8(row) + "\n";
  out += "colours:\n";
  for (const std::string& row : colours) out += row + "\n";
  return out;
}

// A row outside the picture throws, but text may run past column 80, because place() lengthens the
// row.
void PictureSource::put_glyphs(int row, int column, std::u32string_view text) {
  place(glyphs.at(static_cast<std::size_t>(row - 1)), column, text);
}

// Replaces as many letters as it removes, so the row keeps its length as long as the run ends by
// column 80.
void PictureSource::put_colours(int row, int column, char letter, int count) {
  colours.at(static_cast<std::size_t>(row - 1))
      .replace(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(count),
               static_cast<std::size_t>(count), letter);
}

// Renders afresh on each call, so changes made after an earlier call show only in a new tree.
MemoryTree Fixture::tree() const {
  MemoryTree tree;
  const auto join_lines = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  };
  tree.files[path("lists.txt")] = join_lines(lists);
  for (const PictureSource& picture : pictures) {
    if (picture.name.empty()) continue;  // a test took it away
    tree.files[path("pictures/" + picture.name)] = picture.render();
  }
  tree.files[path("articles/manifest.txt")] = join_lines(manifest);
  for (const auto& [file, lines] : articles) {
    std::string text;
    for (const std::u32string& line : lines) text += utf8(line) + "\n";
    tree.files[path("articles/" + file)] = text;
  }
  // Comes last and takes full paths, so an entry here replaces the rendered source of the same
  // path with raw bytes.
  for (const auto& [file, bytes] : extra_files) tree.files[file] = bytes;
  return tree;
}

std::string Fixture::path(const std::string& relative) {
  return std::string(fixture_directory) + "/" + relative;
}

std::string Fixture::picture_path(int number) const {
  return path("pictures/" + pictures.at(static_cast<std::size_t>(number)).name);
}

int Fixture::manifest_line(const std::string& file) const {
  for (std::size_t k = 0; k < manifest.size(); ++k) {
    // The added blank makes the whole file name match, not just its beginning. An unknown file
    // throws, so a test cannot go on with a made-up line number.
    if (manifest[k].starts_with(file + " ")) return static_cast<int>(k) + 1;
  }
  throw std::logic_error("no manifest line for " + file);
}

int Fixture::lists_line(const std::string& starts_with) const {
  for (std::size_t k = 0; k < lists.size(); ++k) {
    if (lists[k].starts_with(starts_with)) return static_cast<int>(k) + 1;
  }
  throw std::logic_error("no lists line " + starts_with);
}

Fixture valid_fixture() {
  Fixture fixture;
  fixture.lists = {"# fixture lists", ""};
  for (int row = 5; row <= 22; ++row) {
    fixture.lists.push_back("review " + std::to_string(row) + " " + fixture_title(row));
  }
  for (int row = 18; row <= 22; ++row) {
    // Two blanks before the name, unlike the single one for reviews; the compiled label must not
    // show the extra one.
    fixture.lists.push_back("board " + std::to_string(row) + "  " + fixture_board(row));
  }

  const std::array<std::string, 10> names = {
      "00-main-menu.pic", "01-review-list.pic", "02-introduction.pic", "03-credits.pic",
      "04-board-list.pic", "05-ad-one.pic",     "06-ad-two.pic",       "07-ad-three.pic",
      "08-ad-four.pic",   "09-ad-five.pic"};
  // The index here is the number in the file name, which picture_path() and the tests rely on.
  for (std::size_t k = 0; k < names.size(); ++k) fixture.pictures[k] = blank_picture(names[k]);
  draw_main_menu(fixture.pictures[0]);
  draw_review_list(fixture.pictures[1]);
  draw_board_list(fixture.pictures[4]);
  fixture.pictures[9].put_colours(3, 5, 'B', 10);
  fixture.pictures[9].put_colours(20, 30, 'B', 11);

  // The manifest in store order, from the article table, with the unowned lines in the gap.
  std::vector<int> rows(18);
  for (int k = 0; k < 18; ++k) rows[static_cast<std::size_t>(k)] = 5 + k;
  // List order is not store order, and the manifest has to follow the store.
  std::sort(rows.begin(), rows.end(), [](int a, int b) {
    return article_for_row(a)->start < article_for_row(b)->start;
  });
  fixture.manifest = {"# file  lines  row  quirks"};
  // The first store line that no manifest entry covers yet.
  int next_line = 1;
  for (int row : rows) {
    const ArticleEntry entry = *article_for_row(row);
    // Store lines skipped between two articles get a "-" entry: with next_line 260 and an article
    // starting at 272, it counts 12.
    if (first_store_line(entry) > next_line) {
      fixture.manifest.push_back("-  " + std::to_string(first_store_line(entry) - next_line) +
                                 "  -");
    }
    const int lines = std::min(line_count(entry), text_store_lines - first_store_line(entry) + 1);
    const std::string file = "row-" + std::to_string(row) + ".txt";
    fixture.manifest.push_back(file + "  " + std::to_string(lines) + "  " + std::to_string(row) +
                               "  " + quirks_of(row));
    // The same count goes to the manifest and to the text, which keeps the two in step.
    fixture.articles[file] = row == closing_article_row ? closing(lines) : review(row, lines);
    next_line = first_store_line(entry) + lines;
  }
  return fixture;
}

}  // namespace gq::contentc::testing
