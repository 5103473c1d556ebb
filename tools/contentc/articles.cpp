/*
 * Turns the articles named by a manifest into one block of text, 80 code page 437 bytes per line,
 * and checks their layout on the way. build_store drives it: it compares the manifest with the
 * article table, then loads, converts, checks and copies one article after another. A single Tally
 * passes through those checks and gathers counts, so check_totals has to run last. Problems go to
 * Diagnostics while the work carries on where it can, but a store comes back only if the manifest
 * is complete and the run added no diagnostic.
 */
#include <algorithm>
#include <array>
#include <string>

#include "reader/article_table.h"
#include "stages.h"

namespace gq::contentc {
namespace {

constexpr std::uint8_t rule = 179;    // │, the body's left edge
constexpr std::uint8_t bullet = 250;  // ·, opens a list item
constexpr std::uint8_t half = 171;    // ½, the one half-point rating
constexpr std::size_t width = static_cast<std::size_t>(text_store_line_length);

constexpr int head_lines = 7;
// Agrees with the two totals below: if five reviews share 18 trailing blank lines and each has at
// least one, a single review can have at most 18 - 4 = 14.
constexpr int max_trailing_blanks = 14;
constexpr int reviews_with_trailing_blanks = 5;
constexpr int trailing_blanks_in_all = 18;
constexpr int rules_in_store = 385;
constexpr int bullets_in_store = 6;

// What a check found wrong within one line. The column is 1-based; the caller adds the line
// number, and an empty Check means the line passed.
struct Problem {
  int column = 0;
  std::string message;
};
using Check = std::optional<Problem>;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  return out + "\"";
}

// Only spaces count as blank, so a line holding just │ is not blank. An empty string is.
bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// First column (1-based) from `column` where `line` differs from `text`, or 0 if it matches.
int mismatch(const std::string& line, int column, std::string_view text) {
  // Running off the end of the line counts as a difference, so a label cut short by the edge is
  // reported at the first column past the line.
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::size_t at = static_cast<std::size_t>(column - 1) + k;
    if (at >= line.size() || line[at] != text[k]) return static_cast<int>(at) + 1;
  }
  return 0;
}

// Columns outside the line read as blank, which lets callers look one column past a label or value
// without a range check of their own.
char at(const std::string& line, int column) {
  return column >= 1 && column <= static_cast<int>(line.size())
             ? line[static_cast<std::size_t>(column - 1)]
             : ' ';
}

// ---- the review head -------------------------------------------------------------------

struct Field {
  int column = 0;
  std::string label;  // empty: any word but "Company:" (the company-word quirk)
};

// Labels at their columns, each followed by one blank and a value that ends a blank before
// the next label.
Check check_header(const std::string& line, int number, const std::vector<Field>& fields) {
  // Indexes the line directly, so it needs at least two characters; read_article pads each line to
  // 80 before it gets here.
  if (line[0] != ' ' || line[1] != ' ') {
    return Problem{line[0] != ' ' ? 1 : 2, "columns 1-2 of a header line are blank"};
  }
  std::vector<std::string> labels;
  for (const Field& field : fields) {
    if (field.label.empty()) {
      const std::size_t start = static_cast<std::size_t>(field.column - 1);
      // The word runs up to the next blank. If none follows, find gives npos and substr takes the
      // rest of the line.
      const std::string word = line.substr(start, line.find(' ', start) - start);
      if (word.empty()) return Problem{field.column, "line 1 needs a label at column 41"};
      if (word == "Company:") {
        return Problem{field.column,
                       "the manifest marks this review company-word: line 1 needs another "
                       "word than \"Company:\" at column 41"};
      }
      // Keeps the word actually found, because the second loop needs its length to work out where
      // the value starts.
      labels.push_back(word);
      continue;
    }
    if (const int column = mismatch(line, field.column, field.label); column != 0) {
      return Problem{column, "header line " + std::to_string(number) + " needs " +
                                 quoted(field.label) + " at column " +
                                 std::to_string(field.column)};
    }
    labels.push_back(field.label);
  }
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const int after = fields[k].column + static_cast<int>(labels[k].size());
    const int end = k + 1 < fields.size() ? fields[k + 1].column - 1 : text_store_line_length + 1;
    // A free label word can reach the right edge, which leaves no column for the blank and the
    // value.
    if (after > text_store_line_length || at(line, after) != ' ') {
      return Problem{after, quoted(labels[k]) + " is followed by one blank, then its value"};
    }
    if (at(line, after + 1) == ' ') {
      // `after` as a 0-based index is already the column behind the blank. No text before column
      // `end` means the value is missing; otherwise it merely starts too late. For the last field
      // `end` is 81, so only npos counts as missing.
      const bool empty = line.find_first_not_of(' ', static_cast<std::size_t>(after)) >=
                         static_cast<std::size_t>(end - 1);
      return Problem{after + 1, empty ? quoted(labels[k]) + " has no value"
                                      : "one blank between " + quoted(labels[k]) +
                                            " and its value"};
    }
    // The last field has no label after it, so its value may run to column 80.
    if (k + 1 < fields.size() && at(line, end) != ' ') {
      return Problem{end, "the value of " + quoted(labels[k]) + " runs into column " +
                              std::to_string(end) + "; leave a blank before " +
                              quoted(labels[k + 1]) + " at column " +
                              std::to_string(end + 1)};
    }
  }
  return std::nullopt;
}

std::vector<Field> header_fields(int number, const ManifestEntry& entry) {
  switch (number) {
    case 1:
      // The empty label makes check_header accept a word of the review's own at column 41 and
      // refuse "Company:".
      return {{3, "Game:"}, {41, entry.has(Quirk::company_word) ? "" : "Company:"}};
    case 2:
      return {{3, "Released by:"},
              {26, "Date:"},
              {41, "Size:"},
              {entry.has(Quirk::gtype_shift) ? 61 : 60, "GType:"}};
    case 3: return {{3, "Grafix:"}, {41, "Sounds:"}};
    case 4: return {{3, "Controls:"}, {41, "Reviewer:"}};
    default: return {{3, "Available:"}, {41, "Installation:"}};
  }
}

// When a head line fails, a quirk the manifest does not name is the likely reason: say so.
Check quirk_hint(const std::string& line, int number, const ManifestEntry& entry,
                 const Problem& problem) {
  // Column 40 still passes: it is the blank before the second half of the line, where a shifted
  // label or an overlong value shows up first.
  if (problem.column < 40) return std::nullopt;  // an earlier field is wrong: that comes first
  if (number == 1 && !entry.has(Quirk::company_word) && at(line, 40) == ' ' &&
      at(line, 41) != ' ' && mismatch(line, 41, "Company:") != 0) {
    const std::string word = line.substr(40, line.find(' ', 40) - 40);
    return Problem{41, "line 1 has " + quoted(word) +
                           " at column 41 where \"Company:\" belongs; another word there is "
                           "only for reviews marked company-word in the manifest"};
  }
  // A mismatch of 0 means the label stands exactly at the other layout's column, so the message
  // can name the quirk rather than just the expected column.
  if (number == 2 && !entry.has(Quirk::gtype_shift) && mismatch(line, 61, "GType:") == 0) {
    return Problem{60, "\"GType:\" stands at column 61, which is only for reviews marked "
                       "gtype-shift in the manifest; here it belongs at column 60"};
  }
  if (number == 2 && entry.has(Quirk::gtype_shift) && mismatch(line, 60, "GType:") == 0) {
    return Problem{60, "the manifest marks this review gtype-shift: \"GType:\" stands at "
                       "column 61, not 60"};
  }
  return std::nullopt;
}

// ---- the ratings line ------------------------------------------------------------------

struct RatingLayout {
  // Where each label starts, in the order of rating_labels, and how many characters stand before
  // "/10". Both go together, as a narrower value also pulls the later labels to the left.
  std::array<int, 5> columns{};
  int value_width = 0;
};
constexpr std::array<std::string_view, 5> rating_labels = {"Grafix:", "Sound:", "Playability:",
                                                           "Design:", "Overall:"};
// "Grafix:" at column 2 is 7 long, so its blank is column 9, the value 10-11 and "/10" 12-14, two
// columns short of "Sound:" at 17.
constexpr RatingLayout two_digit_ratings{{2, 17, 31, 51, 66}, 2};
// The first label does not move, so the first value starts at column 10 in both layouts. ratings()
// relies on this when it points at a value of the wrong width.
constexpr RatingLayout one_digit_ratings{{2, 16, 29, 48, 62}, 1};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Check check_rating_value(const std::string& line, int column, int value_width,
                         std::vector<int>& halves) {
  const std::string shape = value_width == 2 ? "two characters (digits, or a digit and ½)"
                                             : "one digit";
  int value = 0;
  for (int k = 0; k < value_width; ++k) {
    const char c = at(line, column + k);
    // ½ is accepted only as the second character, so a one-digit value can't hold it. It adds
    // nothing to the number: "8½" is compared with 10 as 8, and its column goes to the caller, who
    // decides whether this review may use it.
    if (k == 1 && static_cast<std::uint8_t>(c) == half) {
      halves.push_back(column + k);
      continue;
    }
    if (!is_digit(c)) return Problem{column + k, "a rating is " + shape + ", then \"/10\""};
    value = value * 10 + (c - '0');
  }
  // Catches two-digit values from 11 up: "07" gives 7 and "10" gives 10, which is still allowed.
  if (value > 10) {
    return Problem{column, "rating " + line.substr(static_cast<std::size_t>(column - 1), 2) +
                               " is more than 10"};
  }
  return std::nullopt;
}

// " Grafix: 08/10  Sound: ..." with nothing else on the line; collects the columns of ½.
Check check_ratings(const std::string& line, const RatingLayout& layout,
                    std::vector<int>& halves) {
  // A mask of the line in which the columns of accepted ratings become 'x'. What is still a space
  // in it must be blank in the line too.
  std::string used(width, ' ');
  for (std::size_t k = 0; k < rating_labels.size(); ++k) {
    const int column = layout.columns[k];
    const std::string_view label = rating_labels[k];
    if (const int bad = mismatch(line, column, label); bad != 0) {
      return Problem{bad, "the ratings line needs " + quoted(label) + " at column " +
                              std::to_string(column)};
    }
    const int blank_column = column + static_cast<int>(label.size());
    if (at(line, blank_column) != ' ') {
      return Problem{blank_column, quoted(label) + " is followed by one blank, then its rating"};
    }
    const int value = blank_column + 1;
    // `halves` may already hold columns when a later rating fails, so its contents count only if
    // check_ratings returns no problem.
    if (auto problem = check_rating_value(line, value, layout.value_width, halves)) {
      return problem;
    }
    const int slash = value + layout.value_width;
    if (const int bad = mismatch(line, slash, "/10"); bad != 0) {
      return Problem{bad, "a rating ends in \"/10\""};
    }
    // From the label's first column through the "/10": for "Grafix:" with two digits the slash is
    // at 12, so the span is 12 + 3 - 2 = 13, columns 2-14.
    const auto span = static_cast<std::size_t>(slash + 3 - column);
    used.replace(static_cast<std::size_t>(column - 1), span, span, 'x');
  }
  for (std::size_t k = 0; k < width; ++k) {
    if (used[k] == ' ' && line[k] != ' ') {
      return Problem{static_cast<int>(k) + 1, "unexpected text in the ratings line"};
    }
  }
  return std::nullopt;
}

// ---- one article -------------------------------------------------------------------------

struct Article {
  // Points at the manifest's entry, which has to outlive the article.
  const ManifestEntry* entry = nullptr;
  std::string path;
  // The file's own count before padding or cutting, so it can be smaller or larger than
  // text.size(). error() uses it to tell real lines from padded ones.
  int file_lines = 0;
  std::vector<std::string> text;  // the manifest's count of lines, 80 code page 437 bytes each
};

// Counts the store-wide totals while it checks.
struct Tally {
  // Body lines that passed body_line, each of which holds exactly one │ in column 4.
  int rules = 0;
  int bullets_in_bullet_review = 0;
  // One item per review that ends in blank lines, with their number; reviews ending in text or a
  // lone │ are not listed.
  std::vector<std::pair<const ManifestEntry*, int>> trailing_blanks;
  // False once a problem was found. It holds back the check on the number of rules, which would
  // otherwise just echo an earlier error, as faulty lines are not counted.
  bool clean = true;
  bool all_read = true;  // every review's body was checked, so the totals mean something
};

// The checks for one article. It keeps references to the article, tally and diagnostics, so they
// must outlive it, and either review() or closing() is to be called once: a second call to
// review() would add the body's counts to the tally again.
class ArticleChecks {
 public:
  // `title`: the review's title as its list row shows it, trimmed; empty when unknown.
  ArticleChecks(const Article& article, std::string title, Tally& tally, Diagnostics& diagnostics)
      : article_(article),
        entry_(*article.entry),
        title_(std::move(title)),
        tally_(tally),
        diagnostics_(diagnostics) {}

  void review() {
    if (article_.text.size() <= static_cast<std::size_t>(head_lines)) {
      tally_.all_read = false;  // the manifest's count is wrong already, and said so
      return;
    }
    for (int number = 1; number <= 5; ++number) head(number);
    ratings();
    if (const auto column = article_.text[6].find_first_not_of(' '); column != std::string::npos) {
      error(7, static_cast<int>(column) + 1, "line 7 of a review is blank");
    }
    body();
  }

  // Reports at most one problem per line: the accepted characters reach `continue`, and the first
  // error falls through to the `break`.
  void closing() {
    const int count = static_cast<int>(article_.text.size());
    for (int number = 1; number <= count; ++number) {
      const std::string& line = text(number);
      for (int column = 1; column <= text_store_line_length; ++column) {
        const auto c = static_cast<std::uint8_t>(at(line, column));
        if (c == rule) {
          error(number, column, "no │ in the closing article: it has no rule");
        } else if (c == bullet || c == half) {
          error(number, column, misplaced(c));
        } else if (c != ' ' && (column < 10 || column > 71)) {
          error(number, column, "the closing article's text stays within columns 10-71");
        } else if (c != ' ' && number > count - 3) {
          error(number, column, "the closing article's last three lines are blank");
        } else {
          continue;
        }
        break;
      }
    }
  }

 private:
  // Takes the 1-based numbers used in messages and does no range check, so callers stay within 1
  // to text.size().
  [[nodiscard]] const std::string& text(int number) const {
    return article_.text[static_cast<std::size_t>(number - 1)];
  }

  // A line past the file's end was padded; its problem belongs at the end of the file.
  void error(int number, int column, const std::string& message) {
    tally_.clean = false;
    if (number > article_.file_lines) {
      diagnostics_.error(article_.path, article_.file_lines + 1, 1,
                         message + " (line " + std::to_string(number) +
                             ", blank past the end of the file)");
      return;
    }
    diagnostics_.error(article_.path, number, column, message);
  }
  void report(int number, const Check& problem) {
    if (problem) error(number, problem->column, problem->message);
  }

  static std::string misplaced(std::uint8_t c) {
    if (c == rule) return "│ only stands in column 4 of a review's body lines";
    if (c == bullet) return "· only opens a list item, in column 8 of the review marked bullets";
    return "½ only stands in a rating value";
  }

  void head(int number) {
    const std::string& line = text(number);
    Check problem = check_header(line, number, header_fields(number, entry_));
    if (problem) {
      // Only the wording and column change; the line fails either way.
      if (auto hint = quirk_hint(line, number, entry_, *problem)) problem = hint;
    }
    report(number, problem);
    if (number == 1 && !problem) game_title(line);
    // Runs even after a header problem and reports every such character, since check_header does
    // not look inside the values.
    for (int column = 1; column <= text_store_line_length; ++column) {
      const auto c = static_cast<std::uint8_t>(at(line, column));
      if (c == rule || c == bullet || c == half) error(number, column, misplaced(c));
    }
  }

  // The list opens this review from a row showing its title; the head names the same game.
  // A title with letters beyond ASCII cannot be spelt in an article, so it is not compared.
  void game_title(const std::string& line) {
    constexpr int value = 9;  // after "Game: "
    // Takes 31 characters, columns 9-39. Column 40 is the blank that check_header requires before
    // the label at 41.
    const std::string game = trimmed(line.substr(value - 1, 40 - value));
    // The titles are code page 437 bytes. Without the cast, bytes from 128 up would be negative
    // where char is signed and would pass as ASCII.
    const bool spellable = std::all_of(title_.begin(), title_.end(),
                                       [](char c) { return static_cast<std::uint8_t>(c) < 127; });
    if (title_.empty() || !spellable || game == title_) return;
    error(1, value, "the review list shows row " + std::to_string(entry_.row) + " as " +
                        quoted(utf8_from_cp437(title_)) + " (lists.txt); \"Game:\" names " +
                        quoted(utf8_from_cp437(game)));
  }

  void ratings() {
    const std::string& line = text(6);
    const bool short_ratings = entry_.has(Quirk::short_ratings);
    const RatingLayout& layout = short_ratings ? one_digit_ratings : two_digit_ratings;
    const RatingLayout& other = short_ratings ? two_digit_ratings : one_digit_ratings;
    std::vector<int> halves;
    if (const Check problem = check_ratings(line, layout, halves)) {
      // The trial with the other layout gets its own vector, so its columns don't mix with those
      // of the layout this review should have.
      std::vector<int> ignored;
      if (!check_ratings(line, other, ignored)) {
        // Column 2 + 8 = 10 is where the first rating's value starts. If the line fits neither
        // layout, the problem from the expected one is reported instead.
        return error(6, layout.columns[0] + 8,
                     short_ratings ? "the manifest marks this review short-ratings: one digit "
                                     "per rating (\"7/10\"), the labels from \"Sound:\" on one "
                                     "to four columns further left"
                                   : "one-digit ratings are only for the review marked "
                                     "short-ratings in the manifest; write two (\"07/10\")");
      }
      return report(6, problem);
    }
    const bool half_point = entry_.has(Quirk::half_point);
    // From here on the layout is right, and what remains is whether ½ appears where the manifest
    // says: nowhere in an unmarked review, exactly once in the marked one.
    if (!half_point && !halves.empty()) {
      return error(6, halves[0], "½ only in a rating of the review marked half-point");
    }
    if (half_point && halves.empty()) {
      return error(6, 1, "the manifest marks this review half-point, but no rating uses ½");
    }
    if (halves.size() > 1) return error(6, halves[1], "only one rating in the store uses ½");
  }

  // A body line's first problem, column by column.
  [[nodiscard]] Check body_line(const std::string& line) const {
    const bool bullets = entry_.has(Quirk::bullets);
    for (int column = 1; column <= text_store_line_length; ++column) {
      const auto c = static_cast<std::uint8_t>(at(line, column));
      if (column == 4) {
        if (c != rule) return Problem{4, "a body line needs │ in column 4"};
      } else if (c == rule || c == half || (c == bullet && !(bullets && column == 8))) {
        return Problem{column, misplaced(c)};
      } else if (c != ' ' && column <= 3) {
        return Problem{column, "columns 1-3 of a body line are blank"};
      } else if (c != ' ' && column == 5) {
        return Problem{column, "column 5 of a body line is blank"};
      } else if (c != ' ' && column <= 7) {
        return Problem{column, "body text starts in column 8"};
      } else if (c != ' ' && column >= 78) {
        return Problem{column, "body text ends by column 77"};
      }
    }
    return std::nullopt;
  }

  void body() {
    const int count = static_cast<int>(article_.text.size());
    int last = count;  // last line that is not wholly blank
    while (last > head_lines && blank(text(last))) --last;
    for (int number = head_lines + 1; number <= last; ++number) {
      const std::string& line = text(number);
      if (blank(line)) {
        error(number, 1, "wholly blank lines only end a review; a paragraph break is a line "
                         "holding only │ in column 4");
        continue;
      }
      // Counted before the line is checked, so another mistake in the same line does not also
      // cause a wrong total of list items. The cast makes both sides char, whose sign differs
      // between platforms.
      const bool list_item = at(line, 8) == static_cast<char>(bullet);
      if (list_item && entry_.has(Quirk::bullets)) ++tally_.bullets_in_bullet_review;
      if (const Check problem = body_line(line)) {
        report(number, problem);
        continue;
      }
      ++tally_.rules;
    }
    const int trailing = count - last;
    // The reader's deepest view stops one line short of a review's end.
    if (trailing == 0 && last > head_lines) {
      const std::string& line = text(last);
      // Index 4 is column 5, just behind the │, so a last line holding only the rule is accepted.
      if (const auto column = line.find_first_not_of(' ', 4); column != std::string::npos) {
        error(last, static_cast<int>(column) + 1,
              "the reader never shows a review's last line: end the review with a line "
              "holding only │, or with blank lines");
      }
    }
    if (trailing > max_trailing_blanks) {
      // Points at the first line of the blank run, not at the end of the review.
      error(last + 1, 1, "the review ends with " + std::to_string(trailing) +
                             " blank lines; at most 14");
    }
    if (trailing > 0) tally_.trailing_blanks.emplace_back(&entry_, trailing);
  }

  const Article& article_;
  const ManifestEntry& entry_;
  std::string title_;
  Tally& tally_;
  Diagnostics& diagnostics_;
};

// The article's lines as code page 437, padded to 80 and to the manifest's count.
Article read_article(const SourceLines& source, const ManifestEntry& entry,
                     Diagnostics& diagnostics) {
  // Starts as the manifest's number of lines, all spaces, so whatever the file leaves out is blank
  // and the checks can rely on full-width lines.
  Article article{&entry, source.path, static_cast<int>(source.lines.size()),
                  std::vector<std::string>(static_cast<std::size_t>(entry.lines),
                                           std::string(width, ' '))};
  // Reported once, at the first surplus line. The surplus is not copied, as `present` stops at the
  // manifest's count.
  if (article.file_lines > entry.lines) {
    diagnostics.error(source.path, entry.lines + 1, 1,
                      "the file has " + std::to_string(article.file_lines) +
                          " lines; the manifest gives this article " +
                          std::to_string(entry.lines));
  }
  const std::size_t present = std::min(source.lines.size(), article.text.size());
  for (std::size_t index = 0; index < present; ++index) {
    const std::u32string& line = source.lines[index];
    const int number = static_cast<int>(index) + 1;
    // The first 80 characters are still converted, so the layout checks can go on with the part
    // that fits.
    if (line.size() > width) {
      diagnostics.error(source.path, number, text_store_line_length + 1,
                        "line is " + std::to_string(line.size()) +
                            " characters long; a store line holds 80");
    }
    for (std::size_t k = 0; k < std::min(line.size(), width); ++k) {
      const char32_t c = line[k];
      int code = -1;
      // Becomes a blank with no message from here.
      if (c == reported) {
        code = ' ';
      } else if (c >= 0x20 && c < 0x7F) {
        code = static_cast<int>(c);
      } else if (c == U'\u2502' || c == U'\u00B7' || c == U'\u00BD') {
        code = cp437_from_unicode(c);
      } else {
        // The message separates characters code page 437 lacks from those it has but articles may
        // not use. A blank takes the place of either, so the columns behind it stay right.
        diagnostics.error(source.path, number, static_cast<int>(k) + 1,
                          describe(c) + (cp437_from_unicode(c) < 0
                                             ? " is not in code page 437"
                                             : " is not allowed in articles: only printable "
                                               "ASCII, │, · and ½"));
        code = ' ';
      }
      // The codes of │, · and ½ are above 127 and may turn negative as char, which is why the
      // checks cast back to std::uint8_t before comparing.
      article.text[index][k] = static_cast<char>(code);
    }
  }
  return article;
}

// Each entry where the article table puts its row; blank lines only where no article is.
void check_positions(const SourceLines& source, const Manifest& manifest,
                     Diagnostics& diagnostics) {
  bool in_place = true;  // after the first entry out of place every later one is: say it once
  int total = 0;
  for (const ManifestEntry& entry : manifest.entries) {
    total += entry.lines;
    const int last = entry.first_store_line + entry.lines - 1;
    // Row 0 stands for blank lines without an article, so there is no table entry to compare with;
    // its range is held against every row's range instead.
    if (entry.row == 0) {
      for (int row = article_first_row; in_place && row <= article_last_row; ++row) {
        const ArticleEntry table = *article_for_row(row);
        const int first = first_store_line(table);
        const int end = std::min(first + line_count(table) - 1, text_store_lines);
        // Two inclusive ranges are apart if one starts after the other ends. The first overlap
        // clears in_place, which also ends the loop.
        if (first > last || end < entry.first_store_line) continue;
        in_place = false;
        diagnostics.error(source.path, entry.line, entry.file_column,
                          "these blank lines (store lines " +
                              std::to_string(entry.first_store_line) + "-" +
                              std::to_string(last) + ") overlap row " + std::to_string(row) +
                              "'s article (store lines " + std::to_string(first) + "-" +
                              std::to_string(end) + ")");
      }
      continue;
    }
    const ArticleEntry table = *article_for_row(entry.row);
    const int first = first_store_line(table);
    // An article that runs past the store is counted only up to its end: with 584 lines, a start
    // at 580 leaves at most 584 - 580 + 1 = 5.
    const int lines = std::min(line_count(table), text_store_lines - first + 1);
    const std::string row = "row " + std::to_string(entry.row) + "'s article";
    if (in_place && entry.first_store_line != first) {
      in_place = false;
      diagnostics.error(source.path, entry.line, entry.file_column,
                        row + " starts at store line " + std::to_string(entry.first_store_line) +
                            " here; the article table has it at line " + std::to_string(first));
    }
    // Unlike the start, the count does not depend on the entries before it, so it is reported for
    // each entry that has it wrong. It clears in_place because it shifts all that follows.
    if (entry.lines != lines) {
      in_place = false;
      diagnostics.error(source.path, entry.line, entry.lines_column,
                        row + " has " + std::to_string(lines) +
                            " lines in the article table (store lines " +
                            std::to_string(first) + "-" + std::to_string(first + lines - 1) +
                            "); the manifest gives " + std::to_string(entry.lines));
    }
  }
  if (total != text_store_lines) {
    diagnostics.error(source.path, static_cast<int>(source.lines.size()) + 1, 1,
                      "the line counts add up to " + std::to_string(total) +
                          "; the store has 584 lines");
  }
}

void check_totals(const SourceLines& source, const Manifest& manifest, const Tally& tally,
                  Diagnostics& diagnostics) {
  const int end = static_cast<int>(source.lines.size()) + 1;
  int sum = 0;
  std::string which;
  for (const auto& [entry, count] : tally.trailing_blanks) {
    sum += count;
    // Builds a list such as ": a.txt 3, b.txt 4" to end the message; with no such review it stays
    // empty.
    which += (which.empty() ? ": " : ", ") + entry->file + " " + std::to_string(count);
  }
  const int reviews = static_cast<int>(tally.trailing_blanks.size());
  // Both must agree: five reviews with 17 blank lines fail just as four with 18 do.
  const bool blanks_agree =
      reviews == reviews_with_trailing_blanks && sum == trailing_blanks_in_all;
  if (tally.all_read && !blanks_agree) {
    diagnostics.error(source.path, end, 1,
                      "five reviews end with blank lines, 18 in all; here " +
                          std::to_string(reviews) + " reviews end with " + std::to_string(sum) +
                          which);
  }
  // The count belongs to the whole run; the loop only finds the entry marked bullets, so the error
  // can point at that mark in the manifest.
  for (const ManifestEntry& entry : manifest.entries) {
    if (!tally.all_read || !entry.has(Quirk::bullets) ||
        tally.bullets_in_bullet_review == bullets_in_store) {
      continue;
    }
    // quirk_columns runs parallel to quirks, so the position of the quirk gives its column.
    const auto k = static_cast<std::size_t>(
        std::find(entry.quirks.begin(), entry.quirks.end(), Quirk::bullets) - entry.quirks.begin());
    diagnostics.error(source.path, entry.line, entry.quirk_columns[k],
                      "the review marked bullets opens " +
                          std::to_string(tally.bullets_in_bullet_review) +
                          " list items with ·; it needs 6");
  }
  // Follows from the line rules; checked when they all passed, as the reader relies on it.
  if (tally.clean && blanks_agree && tally.rules != rules_in_store) {
    diagnostics.error(source.path, end, 1,
                      "the review bodies hold " + std::to_string(tally.rules) +
                          " │ rules; the store needs 385");
  }
}

}  // namespace

// `labels` may be null, in which case the titles are not compared.
std::optional<std::array<std::uint8_t, text_store_size>> build_store(
    const SourceLines& manifest_source, const Manifest& manifest, const ArticleLoader& load,
    const Labels* labels, Diagnostics& diagnostics) {
  // The caller's diagnostics may hold earlier messages, so only growth beyond this size counts as
  // a failure here.
  const std::size_t before = diagnostics.size();
  if (manifest.complete) check_positions(manifest_source, manifest, diagnostics);
  std::array<std::uint8_t, text_store_size> store{};
  // Lines that no article covers stay blank in the result.
  store.fill(' ');
  Tally tally;
  for (const ManifestEntry& entry : manifest.entries) {
    // An entry without a file has nothing to load; its lines are already spaces.
    if (entry.file.empty()) continue;
    const auto source = load(entry);
    if (!source) {
      diagnostics.error(manifest_source.path, entry.line, entry.file_column,
                        "cannot read " + entry.file + " beside the manifest");
      tally.clean = false;
      // A missing article would make the totals too low, so they are not judged at all.
      tally.all_read = false;
      continue;
    }
    const Article article = read_article(*source, entry, diagnostics);
    // Only rows within the list's range have a title. Other articles get an empty one, which makes
    // game_title skip the comparison.
    const bool listed = labels != nullptr && entry.row >= article_first_row &&
                        entry.row <= article_last_row;
    const std::string title =
        listed ? trimmed(labels->review_titles[static_cast<std::size_t>(entry.row - article_first_row)])
               : std::string();
    ArticleChecks checks(article, title, tally, diagnostics);
    entry.has(Quirk::closing) ? checks.closing() : checks.review();
    for (std::size_t k = 0; k < article.text.size(); ++k) {
      const std::size_t line = static_cast<std::size_t>(entry.first_store_line - 1) + k;
      // Counts in a faulty manifest can lead past the last line; stopping here keeps the copy
      // inside the array.
      if (line >= static_cast<std::size_t>(text_store_lines)) break;
      std::copy(article.text[k].begin(), article.text[k].end(),
                store.begin() + static_cast<std::ptrdiff_t>(line * width));
    }
  }
  if (!manifest.complete) return std::nullopt;  // the store's totals would only mislead
  // check_positions and read_article report straight to the diagnostics without touching the
  // tally, so their errors are folded in before the totals are judged.
  if (diagnostics.size() != before) tally.clean = false;
  check_totals(manifest_source, manifest, tally, diagnostics);
  if (diagnostics.size() != before) return std::nullopt;
  return store;
}

}  // namespace gq::contentc
