#pragma once
// Small helpers the content compiler's tests share.

#include <string>
#include <vector>

#include "fixture.h"

namespace gq::contentc::testing {

// "file:line:column: message", as the compiler prints it.
inline std::string at(const std::string& file, int line, int column, const std::string& message) {
  return format(Diagnostic{file, line, column, message});
}

inline std::vector<std::string> messages(const Diagnostics& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& diagnostic : diagnostics.all()) out.push_back(format(diagnostic));
  return out;
}

inline std::string article_file(int row) { return "row-" + std::to_string(row) + ".txt"; }
inline std::string article_path(int row) {
  return Fixture::path("articles/" + article_file(row));
}
inline std::string manifest_path() { return Fixture::path("articles/manifest.txt"); }
inline std::string lists_path() { return Fixture::path("lists.txt"); }

// A line of a fixture article, grown with blanks (and the file with lines) as needed.
inline std::u32string& article_line(Fixture& fixture, int row, int line) {
  auto& lines = fixture.articles.at(article_file(row));
  if (lines.size() < static_cast<std::size_t>(line)) lines.resize(static_cast<std::size_t>(line));
  return lines[static_cast<std::size_t>(line - 1)];
}

inline void put(Fixture& fixture, int row, int line, int column, std::u32string_view text) {
  std::u32string& target = article_line(fixture, row, line);
  const auto start = static_cast<std::size_t>(column - 1);
  if (target.size() < start + text.size()) target.resize(start + text.size(), U' ');
  target.replace(start, text.size(), text);
}

}  // namespace gq::contentc::testing
