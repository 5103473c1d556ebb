/*
 * Parses the article manifest into entries that say which file, or how many blank lines, come next
 * in the text store, and which review row and quirks an article has. run() cuts each line into
 * tokens and entry() checks them from left to right, noting files and rows in maps that catch
 * doubles. After the last line totals() checks what only the whole manifest can show, and a
 * running sum gives each entry its first store line. The manifest is returned even after problems,
 * but then with complete false.
 */
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "stages.h"

namespace gq::contentc {
namespace {

struct Token {
  std::u32string text;
  int column = 0;
};

// No token is ever empty, so callers may look at text[0] without a check.
std::vector<Token> tokens(const std::u32string& line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while ((i = line.find_first_not_of(U' ', i)) != std::u32string::npos) {
    // The last token may have no blank after it; find then gives npos, which min brings down to
    // the length of the line.
    const std::size_t end = std::min(line.find(U' ', i), line.size());
    out.push_back({line.substr(i, end - i), static_cast<int>(i) + 1});
    i = end;
  }
  return out;
}

// A decimal number of at most three digits, or -1.
int number(const std::u32string& text) {
  // The limit of three digits rules out overflow. The -1 lies outside the ranges that the callers
  // test, so they need no separate check for bad digits.
  if (text.empty() || text.size() > 3) return -1;
  int value = 0;
  for (char32_t c : text) {
    if (c < U'0' || c > U'9') return -1;
    value = value * 10 + static_cast<int>(c - U'0');
  }
  return value;
}

struct QuirkInfo {
  Quirk quirk;
  std::u32string_view name;
  // A negative count exempts the quirk from the check in totals().
  int count;  // reviews the store has with it
};

// uses_ has one slot for each entry here but is indexed by the Quirk value, so every value must be
// below the number of entries. The names are also spelled out in the message of quirk().
constexpr std::array<QuirkInfo, 6> quirk_infos = {{
    {Quirk::company_word, U"company-word", 3},
    {Quirk::gtype_shift, U"gtype-shift", 2},
    {Quirk::short_ratings, U"short-ratings", 1},
    {Quirk::half_point, U"half-point", 1},
    {Quirk::bullets, U"bullets", 1},
    {Quirk::closing, U"closing", -1},  // row 22 and only row 22: counted by the row rules
}};

bool plain_txt_name(const std::u32string& name) {
  constexpr std::u32string_view suffix = U".txt";
  // The length test refuses a bare ".txt". Having no slashes keeps the name directly inside the
  // articles directory it is later joined to.
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
  return name.find(U'/') == std::u32string::npos && name.find(U'\\') == std::u32string::npos &&
         name[0] != U'.';
}

class ManifestParser {
 public:
  ManifestParser(const SourceLines& source, Diagnostics& diagnostics)
      : source_(source), diagnostics_(diagnostics) {}

  Manifest run() {
    const std::size_t before = diagnostics_.size();
    bool damaged = false;
    for (std::size_t index = 0; index < source_.lines.size(); ++index) {
      const std::u32string& line = source_.lines[index];
      if (line.find(reported) != std::u32string::npos) {
        damaged = true;  // decoding reported it
        continue;
      }
      const auto words = tokens(line);
      if (words.empty() || words[0].text[0] == U'#') continue;
      // A rejected entry leaves its row and quirks unknown; the totals would only repeat it.
      if (!entry(static_cast<int>(index) + 1, words)) damaged = true;
    }
    if (!damaged) totals();
    // damaged is tested as well because problems found in decoding were already counted in before.
    manifest_.complete = !damaged && diagnostics_.size() == before;
    // Store lines count from 1 in manifest order: entries of 10, 5 and 3 lines start at 1, 11 and
    // 16.
    int first = 1;
    for (ManifestEntry& e : manifest_.entries) {
      e.first_store_line = first;
      first += e.lines;
    }
    return manifest_;
  }

 private:
  void error(int line, int column, const std::string& message) {
    diagnostics_.error(source_.path, line, column, message);
  }

  // file_name() and row() record their value as soon as it passes, so an entry rejected further on
  // still holds its file and row against later lines. Its quirk uses and the entry itself are
  // recorded only once everything has passed.
  bool entry(int line, const std::vector<Token>& words) {
    if (words.size() < 3) {
      const int end = static_cast<int>(source_.lines[static_cast<std::size_t>(line - 1)].size());
      error(line, end + 1, "expected \"<file> <lines> <row> [quirks]\"");
      return false;
    }
    ManifestEntry e;
    e.line = line;
    e.file_column = words[0].column;
    e.lines_column = words[1].column;
    e.row_column = words[2].column;
    const bool blank = words[0].text == U"-";
    if (!blank && !file_name(words[0], e)) return false;
    e.lines = number(words[1].text);
    if (e.lines <= 0 || e.lines > text_store_lines) {
      error(line, e.lines_column, "the line count is a number from 1 to 584");
      return false;
    }
    if (!row(words[2], blank, e)) return false;
    for (std::size_t k = 3; k < words.size(); ++k) {
      if (words[k].text[0] == U'#') break;
      if (!quirk(words[k], e)) return false;
    }
    if (!closing_rules(e)) return false;
    // This has to precede the move below, which takes the quirk lists out of e.
    for (std::size_t k = 0; k < e.quirks.size(); ++k) {
      uses_[static_cast<std::size_t>(e.quirks[k])].push_back({e.line, e.quirk_columns[k]});
    }
    manifest_.entries.push_back(std::move(e));
    return true;
  }

  bool file_name(const Token& word, ManifestEntry& e) {
    if (!plain_txt_name(word.text)) {
      error(e.line, word.column, "an article file is a plain name ending in .txt, or '-'");
      return false;
    }
    e.file = utf8(word.text);
    // emplace leaves an existing key alone, so on a double seen points to the line that listed the
    // file first.
    const auto [seen, fresh] = files_.emplace(e.file, e.line);
    if (!fresh) {
      error(e.line, word.column, e.file + " is listed twice (first on line " +
                                     std::to_string(seen->second) + ")");
      return false;
    }
    return true;
  }

  bool row(const Token& word, bool blank, ManifestEntry& e) {
    if (blank) {
      if (word.text == U"-") return true;
      error(e.line, word.column, "blank lines belong to no row: write '-'");
      return false;
    }
    e.row = number(word.text);
    // A '-' on an article's line becomes -1 in number() and is caught here too.
    if (e.row < 5 || e.row > 22) {
      error(e.line, word.column, "an article's review-list row is 5 to 22");
      return false;
    }
    const auto [seen, fresh] = rows_.emplace(e.row, e.line);
    if (!fresh) {
      error(e.line, word.column, "row " + std::to_string(e.row) + " already has an article (line " +
                                     std::to_string(seen->second) + ")");
      return false;
    }
    return true;
  }

  bool quirk(const Token& word, ManifestEntry& e) {
    if (e.file.empty()) {
      error(e.line, word.column, "blank lines take no quirks");
      return false;
    }
    for (const QuirkInfo& info : quirk_infos) {
      if (word.text != info.name) continue;
      if (e.has(info.quirk)) {
        error(e.line, word.column, "quirk " + utf8(info.name) + " is given twice");
        return false;
      }
      // The two lists grow together, so an index means the same quirk in both; entry() and
      // closing_rules() rely on that.
      e.quirks.push_back(info.quirk);
      e.quirk_columns.push_back(word.column);
      return true;
    }
    error(e.line, word.column,
          "unknown quirk \"" + utf8(word.text) +
              "\" (known: company-word, gtype-shift, short-ratings, half-point, bullets, "
              "closing)");
    return false;
  }

  // The closing article is row 22 and has no review head, so no head quirk either.
  bool closing_rules(const ManifestEntry& e) {
    if (e.file.empty()) return true;
    const bool closing = e.has(Quirk::closing);
    if (e.row == 22 && !closing) {
      error(e.line, e.row_column, "row 22 is the closing article: mark it closing");
      return false;
    }
    if (closing && e.row != 22) {
      error(e.line, e.row_column, "only row 22 is the closing article");
      return false;
    }
    // quirk() refuses doubles, so a size above 1 means that another quirk stands beside closing.
    // The message points at whichever comes second on the line.
    if (closing && e.quirks.size() > 1) {
      error(e.line, e.quirk_columns[1], "the closing article has no review head to have quirks");
      return false;
    }
    return true;
  }

  void totals() {
    const int end = static_cast<int>(source_.lines.size()) + 1;
    for (int row = 5; row <= 22; ++row) {
      if (!rows_.contains(row)) error(end, 1, "no article for row " + std::to_string(row));
    }
    for (const QuirkInfo& info : quirk_infos) {
      if (info.count < 0) continue;
      const auto& uses = uses_[static_cast<std::size_t>(info.quirk)];
      const std::string name = utf8(info.name);
      const std::string want = std::to_string(info.count);
      if (uses.size() > static_cast<std::size_t>(info.count)) {
        // uses is in manifest order, so this index is the first surplus one: with 3 allowed,
        // uses[3] is the fourth. Only that one is reported.
        const auto [line, column] = uses[static_cast<std::size_t>(info.count)];
        error(line, column, "one " + name + " too many: the store has exactly " + want);
      } else if (uses.size() < static_cast<std::size_t>(info.count)) {
        error(end, 1, std::to_string(uses.size()) + " articles marked " + name +
                          ": the store has exactly " + want);
      }
    }
  }

  // Both references must outlive the parser. The members below fill up during run(), so
  // parse_manifest() makes a new parser for each manifest.
  const SourceLines& source_;
  Diagnostics& diagnostics_;
  Manifest manifest_;
  std::map<std::string, int> files_;  // file -> manifest line
  std::map<int, int> rows_;           // row -> manifest line
  std::array<std::vector<std::pair<int, int>>, quirk_infos.size()> uses_;  // line, column
};

}  // namespace

bool ManifestEntry::has(Quirk quirk) const {
  return std::find(quirks.begin(), quirks.end(), quirk) != quirks.end();
}

Manifest parse_manifest(const SourceLines& source, Diagnostics& diagnostics) {
  return ManifestParser(source, diagnostics).run();
}

}  // namespace gq::contentc
