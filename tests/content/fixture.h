#pragma once
// A small, valid set of content sources built in memory, for tests to break one rule at a
// time. Every file is held in an editable form and rendered on demand.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "contentc/contentc.h"

namespace gq::contentc::testing {

inline constexpr const char* fixture_directory = "content";

struct PictureSource {
  std::string name;                  // "00-main-menu.pic"
  std::vector<std::string> legend;   // "k 07" lines
  std::vector<std::u32string> glyphs;  // 25 rows, trailing blanks allowed
  std::vector<std::string> colours;  // 25 rows of 80 legend letters

  std::vector<std::string> credit = {"title: Fixture picture", "author: Lumen Moth",
                                     "group: ZoK"};

  // File lines of the parts, as render() lays them out.
  [[nodiscard]] int credit_line(int k) const { return 1 + k; }  // k 1-based
  [[nodiscard]] int legend_header_line() const { return 2 + static_cast<int>(credit.size()); }
  [[nodiscard]] int legend_line(int k) const { return legend_header_line() + k; }  // k 1-based
  [[nodiscard]] int glyphs_header_line() const {
    return legend_header_line() + 1 + static_cast<int>(legend.size());
  }
  [[nodiscard]] int glyph_line(int row) const { return glyphs_header_line() + row; }
  [[nodiscard]] int colours_header_line() const {
    return glyphs_header_line() + static_cast<int>(glyphs.size()) + 1;
  }
  [[nodiscard]] int colour_line(int row) const { return colours_header_line() + row; }
  [[nodiscard]] std::string render() const;

  // Writes text from a 1-based column of a row, glyphs or colour letters.
  void put_glyphs(int row, int column, std::u32string_view text);
  void put_colours(int row, int column, char letter, int count);
};

struct Fixture {
  std::vector<std::string> lists;
  std::array<PictureSource, 10> pictures;
  std::vector<std::string> manifest;
  std::map<std::string, std::vector<std::u32string>> articles;  // file -> lines
  std::map<std::string, std::string> extra_files;              // path -> raw bytes

  [[nodiscard]] MemoryTree tree() const;
  // Path of a source as messages show it.
  [[nodiscard]] static std::string path(const std::string& relative);
  [[nodiscard]] std::string picture_path(int number) const;
  // Manifest line of an article file, 1-based.
  [[nodiscard]] int manifest_line(const std::string& file) const;
  [[nodiscard]] int lists_line(const std::string& starts_with) const;
};

Fixture valid_fixture();

// The article text of one review-list row's title, as the fixture writes it.
std::string fixture_title(int row);
std::string fixture_board(int row);

}  // namespace gq::contentc::testing
