/*
 * Parses the list of review titles and board names into fixed-width code page 437 labels, one for
 * each row of the two lists. parse_lists() takes the lines in order: split() cuts a line into
 * keyword, row and text, the row is checked and claimed, and the text is measured, converted and
 * padded. It goes on after a bad line so that one run can report several problems, but labels come
 * back only if every row was named and nothing was wrong.
 */
#include <string>

#include "stages.h"

namespace gq::contentc {
namespace {

constexpr int first_review_row = 5;
constexpr int last_review_row = 22;
constexpr int first_board_row = 18;
constexpr int last_board_row = 22;
constexpr int short_title_row = 21;  // its field stops one column early, at column 49

// Columns are 1-based, as messages need them: in "review 21 Titles" the row column is 8 and the
// text column 11.
struct ListLine {
  std::u32string keyword;
  int row = 0;
  int row_column = 0;
  std::u32string text;
  int text_column = 0;
};

bool is_blank_or_comment(const std::u32string& line) {
  const auto first = line.find_first_not_of(U' ');
  return first == std::u32string::npos || line[first] == U'#';
}

// "keyword row text"; reports and returns nothing when the line has another shape.
std::optional<ListLine> split(const SourceLines& source, int number, Diagnostics& diagnostics) {
  const std::u32string& line = source.lines[static_cast<std::size_t>(number - 1)];
  const auto fail = [&](std::size_t index, const std::string& message) {
    diagnostics.error(source.path, number, static_cast<int>(index) + 1, message);
    return std::nullopt;
  };
  ListLine out;
  const std::size_t keyword_end = line.find(U' ');
  // Without a blank, keyword_end is npos and substr takes the whole line, so the keyword is judged
  // before the missing row. A line with leading blanks has an empty keyword and fails here.
  out.keyword = line.substr(0, keyword_end);
  if (out.keyword != U"review" && out.keyword != U"board") {
    return fail(0, "expected \"review <row> <title>\" or \"board <row> <name>\"");
  }
  std::size_t i = line.find_first_not_of(U' ', keyword_end);
  if (keyword_end == std::u32string::npos || i == std::u32string::npos) {
    return fail(line.size(), "missing the row number");
  }
  out.row_column = static_cast<int>(i) + 1;
  std::size_t digits = 0;
  // Stopping after three digits keeps the row below 1000, so it cannot overflow. In "1234" the 4
  // is then found where a blank must be, and the row is rejected.
  while (i < line.size() && line[i] >= U'0' && line[i] <= U'9' && digits < 3) {
    out.row = out.row * 10 + static_cast<int>(line[i] - U'0');
    ++i;
    ++digits;
  }
  if (digits == 0 || (i < line.size() && line[i] != U' ')) {
    return fail(static_cast<std::size_t>(out.row_column - 1), "the row must be a number");
  }
  i = line.find_first_not_of(U' ', i);
  if (i == std::u32string::npos) return fail(line.size(), "missing the text after the row");
  out.text = line.substr(i);
  out.text_column = static_cast<int>(i) + 1;
  if (out.text.back() == U' ') {
    return fail(line.size() - 1, "trailing blank: the text would not be centred as it reads");
  }
  return out;
}

// The text as code page 437 bytes; reports characters the code page lacks.
std::optional<std::string> to_cp437(const SourceLines& source, int number, const ListLine& entry,
                                    Diagnostics& diagnostics) {
  std::string out;
  bool ok = true;
  // The loop goes on after a bad character so that each is reported at its own column. One
  // character gives one byte, so a length measured before the conversion still holds after it.
  for (std::size_t k = 0; k < entry.text.size(); ++k) {
    const char32_t c = entry.text[k];
    const int code = cp437_from_unicode(c);
    if (code < 0) {
      diagnostics.error(source.path, number, entry.text_column + static_cast<int>(k),
                        describe(c) + " is not in code page 437");
      ok = false;
    } else {
      out.push_back(static_cast<char>(code));
    }
  }
  if (!ok) return std::nullopt;
  return out;
}

struct ListKind {
  std::string_view noun;
  int first_row;
  int last_row;
  std::size_t min_length;
  std::size_t max_length;
};

// The longest texts still fit: a 19-character title goes into the 20 columns of row 21, and a
// 20-character board name with its leading blank takes 21 of 22.
constexpr ListKind review_kind{"title", first_review_row, last_review_row, 6, 19};
constexpr ListKind board_kind{"board name", first_board_row, last_board_row, 9, 20};

}  // namespace

std::string centred_title(const std::string& title, int row) {
  const std::size_t width = row == short_title_row ? 20 : 21;
  // The test keeps the unsigned subtraction from wrapping when a title is longer than its field.
  // An odd blank goes to the right: 10 characters in 21 columns leave 11 blanks, 5 before and 6
  // after.
  const std::size_t blanks = width > title.size() ? width - title.size() : 0;
  const std::size_t left = blanks / 2;
  return std::string(left, ' ') + title + std::string(blanks - left, ' ');
}

std::string padded_board_name(const std::string& name) {
  std::string out = " " + name;
  if (out.size() < 22) out.append(22 - out.size(), ' ');
  return out;
}

std::optional<Labels> parse_lists(const SourceLines& source, Diagnostics& diagnostics) {
  Labels labels;
  std::array<int, 18> review_seen{};  // line that named each row, 0 if none
  std::array<int, 5> board_seen{};
  const std::size_t before = diagnostics.size();
  const int line_count = static_cast<int>(source.lines.size());
  // A line already reported leaves its row unknown; "no title for row N" would only repeat it.
  bool damaged = false;
  for (int number = 1; number <= line_count; ++number) {
    const std::u32string& line = source.lines[static_cast<std::size_t>(number - 1)];
    if (line.find(reported) != std::u32string::npos) {
      damaged = true;
      continue;
    }
    if (is_blank_or_comment(line)) continue;
    const auto entry = split(source, number, diagnostics);
    if (!entry) {
      damaged = true;
      continue;
    }
    const bool review = entry->keyword == U"review";
    const ListKind& kind = review ? review_kind : board_kind;
    // This must come before the slot is computed, as it keeps the index in bounds: review rows 5
    // to 22 give slots 0 to 17, board rows 18 to 22 give 0 to 4.
    if (entry->row < kind.first_row || entry->row > kind.last_row) {
      diagnostics.error(source.path, number, entry->row_column,
                        "a " + std::string(review ? "review" : "board") + " row is " +
                            std::to_string(kind.first_row) + " to " +
                            std::to_string(kind.last_row) + ", not " +
                            std::to_string(entry->row));
      damaged = true;
      continue;
    }
    const auto slot = static_cast<std::size_t>(entry->row - kind.first_row);
    int& seen = review ? review_seen[slot] : board_seen[slot];
    if (seen != 0) {
      diagnostics.error(source.path, number, entry->row_column,
                        "row " + std::to_string(entry->row) + " already has a " +
                            std::string(kind.noun) + " on line " + std::to_string(seen));
      damaged = true;
      continue;
    }
    // The row is claimed before its text is checked. A bad length or character therefore need not
    // set damaged: the row counts as named, and a second line for it is still reported as a
    // double.
    seen = number;
    const std::size_t length = entry->text.size();
    if (length < kind.min_length || length > kind.max_length) {
      diagnostics.error(source.path, number, entry->text_column,
                        "a " + std::string(kind.noun) + " has " +
                            std::to_string(kind.min_length) + " to " +
                            std::to_string(kind.max_length) + " characters; this one has " +
                            std::to_string(length));
      continue;
    }
    const auto text = to_cp437(source, number, *entry, diagnostics);
    if (!text) continue;
    if (review) {
      labels.review_titles[slot] = centred_title(*text, entry->row);
    } else {
      labels.board_names[slot] = padded_board_name(*text);
    }
  }
  // Generic because the two arrays differ in length. A missing row has no line of its own, so it
  // is reported just past the last one.
  const auto require_all = [&](const auto& seen, const ListKind& kind, std::string_view word) {
    for (std::size_t k = 0; k < seen.size(); ++k) {
      if (seen[k] != 0) continue;
      diagnostics.error(source.path, line_count + 1, 1,
                        "no " + std::string(word) + " for row " +
                            std::to_string(kind.first_row + static_cast<int>(k)));
    }
  };
  if (!damaged) {
    require_all(review_seen, review_kind, "review title");
    require_all(board_seen, board_kind, "board name");
  }
  // Both tests are needed: lines that decoding reported show only in damaged, while bad lengths,
  // bad characters and missing rows show only in the count.
  if (damaged || diagnostics.size() != before) return std::nullopt;
  return labels;
}

}  // namespace gq::contentc
