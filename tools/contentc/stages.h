#pragma once
// The compiler's stages, one per kind of source. Each reports what it finds wrong and
// returns its result only when its own source is sound.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contentc.h"
#include "text.h"

namespace gq::contentc {

// ---- lists.txt -----------------------------------------------------------------------------

struct Labels {
  std::array<std::string, 18> review_titles;  // rows 5-22, code page 437, centred
  std::array<std::string, 5> board_names;     // rows 18-22, code page 437, padded to 22
};

std::optional<Labels> parse_lists(const SourceLines& source, Diagnostics& diagnostics);

// The label a list shows for a title: centred in its field, the right side one blank longer
// when the blanks are odd.
std::string centred_title(const std::string& title, int row);
std::string padded_board_name(const std::string& name);

// ---- pictures/NN-name.pic ------------------------------------------------------------------

struct Picture {
  ScreenImage image{};
  PictureCredit credit;  // without its name, which the file gives
  // From a .pic source: the file line of each row's glyphs and colours.
  std::array<int, screen_rows> glyph_line{};
  std::array<int, screen_rows> colour_line{};
  int colours_header_line = 0;
  // From a .bin, .xb or .ans file: the offset each cell's character and attribute were read
  // from (-1 where an .ans never wrote), so the rules can point into the file.
  bool from_art_file = false;
  std::array<long, screen_cells> glyph_byte{};
  std::array<long, screen_cells> attribute_byte{};
};

std::optional<Picture> parse_picture(const SourceLines& source, Diagnostics& diagnostics);

// The rules one catalogue number adds beyond the format; `labels` is null when lists.txt
// failed, and then the label checks are left out.
void check_picture(int number, const std::string& path, const Picture& picture,
                   const Labels* labels, Diagnostics& diagnostics);

// ---- articles/manifest.txt and the articles ------------------------------------------------

enum class Quirk { company_word, gtype_shift, short_ratings, half_point, bullets, closing };

struct ManifestEntry {
  int line = 0;  // in the manifest
  std::string file;  // "" for blank lines that belong to no article
  int file_column = 0;
  int lines = 0;
  int lines_column = 0;
  int row = 0;  // 0 for no article
  int row_column = 0;
  std::vector<Quirk> quirks;
  std::vector<int> quirk_columns;
  int first_store_line = 0;  // 1-based, from the counts above it

  [[nodiscard]] bool has(Quirk quirk) const;
};

struct Manifest {
  std::vector<ManifestEntry> entries;  // the sound ones, in store order
  bool complete = false;  // every entry was sound and the totals hold
};

// Always returns what it could read, so the articles of sound entries can still be checked.
Manifest parse_manifest(const SourceLines& source, Diagnostics& diagnostics);

// Checks every article and, for a complete manifest, the store as a whole; `load` gives an
// article file's decoded lines (or nothing when it is missing). With the lists' labels, each
// review's "Game:" names the title its row shows. Returns the 584 lines of 80 code page 437
// bytes when the manifest is complete and nothing was wrong.
using ArticleLoader = std::function<std::optional<SourceLines>(const ManifestEntry& entry)>;
std::optional<std::array<std::uint8_t, text_store_size>> build_store(
    const SourceLines& manifest_source, const Manifest& manifest, const ArticleLoader& load,
    const Labels* labels, Diagnostics& diagnostics);

}  // namespace gq::contentc
