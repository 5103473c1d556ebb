#pragma once
// What the reader tests share: the store read by line, the content manifest that names each
// article's quirks, the frame's label table, and the keys that open a row of the review list.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content/content.h"
#include "reader/article_table.h"
#include "support/program_run.h"
#include "support/screen_query.h"

namespace gq::test {

inline constexpr int first_list_row = 5;
inline constexpr int last_list_row = 22;
inline constexpr int closing_row = 22;
inline constexpr int review_head_lines = 7;

inline const ArticleEntry& entry_for(int row) {
  return article_table.at(static_cast<std::size_t>(row - first_list_row));
}

// Store line 1-584 as 80 code page 437 bytes.
inline std::string store_line(int line) {
  const auto from = static_cast<std::size_t>((line - 1) * text_store_line_length);
  return std::string(text_store.begin() + static_cast<std::ptrdiff_t>(from),
                     text_store.begin() + static_cast<std::ptrdiff_t>(from + 80));
}

inline int first_store_line(int row) { return (entry_for(row).start - 1) / 80 + 1; }
inline int article_lines(int row) { return entry_for(row).length / 80; }

// Line `n` (1-based) of the article on list row `row`, as the reader holds it.
inline std::string article_line(int row, int n) {
  return store_line(first_store_line(row) + n - 1);
}

// Scroll positions of an article: one per body line that can stand at the top.
inline int positions(int row) { return (entry_for(row).length - 1760) / 80; }

// One piece of the store as content/articles/manifest.txt lists it, in store order.
struct ManifestPiece {
  std::string file;
  int lines = 0;
  int row = 0;  // 0 for blank lines that belong to no article
  int first_line = 0;
  std::set<std::string> quirks;
};

inline std::vector<ManifestPiece> parse_manifest() {
  std::ifstream in(std::string(GQ_SOURCE_DIR) + "/content/articles/manifest.txt");
  std::vector<ManifestPiece> pieces;
  int next_line = 1;
  for (std::string text; std::getline(in, text);) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    ManifestPiece piece;
    std::string row;
    fields >> piece.file >> piece.lines >> row;
    piece.row = row == "-" ? 0 : std::stoi(row);
    piece.first_line = next_line;
    next_line += piece.lines;
    for (std::string quirk; fields >> quirk;) piece.quirks.insert(quirk);
    pieces.push_back(piece);
  }
  return pieces;
}

inline const std::vector<ManifestPiece>& read_manifest() {
  static const std::vector<ManifestPiece> pieces = parse_manifest();
  return pieces;
}

inline std::set<std::string> quirks_of(int row) {
  for (const ManifestPiece& piece : read_manifest()) {
    if (piece.row == row) return piece.quirks;
  }
  return {};
}

// The labels the frame paints, at screen positions; the stored head has the same words at the
// same columns, header rows 2-6 holding article lines 1-5 and row 24 line 6.
struct FrameLabel {
  int row;
  int column;
  std::string text;
};

inline const std::vector<FrameLabel>& frame_labels() {
  static const std::vector<FrameLabel> labels = {
      {2, 3, "Game:"},      {2, 41, "Company:"},  {3, 3, "Released by:"},
      {3, 26, "Date:"},     {3, 41, "Size:"},     {3, 60, "GType:"},
      {4, 3, "Grafix:"},    {4, 41, "Sounds:"},   {5, 3, "Controls:"},
      {5, 41, "Reviewer:"}, {6, 3, "Available:"}, {6, 41, "Installation:"},
      {24, 2, "Grafix:"},   {24, 17, "Sound:"},   {24, 31, "Playability:"},
      {24, 51, "Design:"},  {24, 66, "Overall:"},
  };
  return labels;
}

inline int head_line_for_screen_row(int row) { return row == 24 ? 6 : row - 1; }

inline bool in_label(int column, int row) {
  for (const FrameLabel& label : frame_labels()) {
    const int last = label.column + static_cast<int>(label.text.size()) - 1;
    if (label.row == row && column >= label.column && column <= last) return true;
  }
  return false;
}

// A frame row as the reader must show it: the stored head line with the labels over it.
inline std::string painted_head_row(int list_row, int screen_row) {
  std::string text = article_line(list_row, head_line_for_screen_row(screen_row));
  for (const FrameLabel& label : frame_labels()) {
    if (label.row == screen_row) {
      text.replace(static_cast<std::size_t>(label.column - 1), label.text.size(), label.text);
    }
  }
  return text;
}

// Intro key, Down and Enter into the review list, Downs to the row, Enter, then `more`.
inline std::vector<PcKey> open_row(int row, const std::vector<PcKey>& more = {}) {
  std::vector<PcKey> script = {keys::space, keys::down, keys::enter};
  script.insert(script.end(), static_cast<std::size_t>(row - first_list_row), keys::down);
  script.push_back(keys::enter);
  script.insert(script.end(), more.begin(), more.end());
  return script;
}

// Index of the first wait of the reader opened by open_row(row): the program is
// deterministic, so it does not depend on the keys that follow.
inline std::size_t first_reader_wait(int row) {
  return run_program(open_row(row)).wait_count() - 1;
}

// Screen row (8-22) of the scroll marker: the one cell of column 3 holding 219; 0 if none
// or several do.
inline int marker_screen_row(const Frame& frame) {
  int found = 0;
  for (int row = 8; row <= 22; ++row) {
    if (char_at(frame, 3, row) != 219) continue;
    if (found != 0) return 0;
    found = row;
  }
  return found;
}

// The review list with its bar on `row`: picture 1's characters, the title in white on blue.
inline bool shows_review_list(const Frame& frame, int row) {
  const std::string_view title = review_titles.at(static_cast<std::size_t>(row - first_list_row));
  return same_characters(frame, Frame{screen_images[picture::review_list].image, {}}) &&
         span_has_attr(frame, row, 30, 30 + static_cast<int>(title.size()) - 1, 0x1F);
}

}  // namespace gq::test
