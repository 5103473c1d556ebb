#pragma once
// The content compiler: reads the text sources in content/, checks every rule the program
// relies on, and turns them into the constant data that content/content.h declares.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "content/content.h"

namespace gq::contentc {

// One problem in a source: 1-based line and column (in characters) of the offending character
// in a text source; in a picture file of the art scene's formats (line 0) the byte offset
// instead, and the picture cell concerned where there is one.
struct Diagnostic {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;
  long byte = -1;      // 0-based offset in the file, or -1
  int cell_row = 0;    // 1-25, or 0
  int cell_column = 0;  // 1-80, or 0
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// "file:line:column: message", the form editors and build logs jump to; for a picture file
// "file: byte N (row R, column C): message", either part left out when unknown.
std::string format(const Diagnostic& diagnostic);

class Diagnostics {
 public:
  void error(std::string_view file, int line, int column, std::string message);
  // A problem in a binary or escape-coded picture file; byte -1 and row 0 when not known.
  void error_at_byte(std::string_view file, long byte, int row, int column, std::string message);
  [[nodiscard]] bool empty() const { return items_.empty(); }
  [[nodiscard]] std::size_t size() const { return items_.size(); }
  [[nodiscard]] const std::vector<Diagnostic>& all() const { return items_; }
  // Files in the order they were first reported, then by line and column.
  void sort();

 private:
  std::vector<Diagnostic> items_;
};

// Where the sources come from: the disk for the tool, memory for tests.
class SourceTree {
 public:
  virtual ~SourceTree() = default;
  [[nodiscard]] virtual std::optional<std::string> read(const std::string& path) const = 0;
  // Names of the regular files directly in a directory, sorted; empty if it does not exist.
  [[nodiscard]] virtual std::vector<std::string> list(const std::string& directory) const = 0;
};

class DiskTree final : public SourceTree {
 public:
  [[nodiscard]] std::optional<std::string> read(const std::string& path) const override;
  [[nodiscard]] std::vector<std::string> list(const std::string& directory) const override;
};

class MemoryTree final : public SourceTree {
 public:
  std::map<std::string, std::string> files;  // path -> contents
  [[nodiscard]] std::optional<std::string> read(const std::string& path) const override;
  [[nodiscard]] std::vector<std::string> list(const std::string& directory) const override;
};

// Who made a picture, for the SAUCE records of its exports: code page 437 text.
struct PictureCredit {
  std::string name;    // the source's name without its extension: "00-main-menu"
  std::string title;   // up to 35 characters
  std::string author;  // up to 20
  std::string group;   // up to 20
  friend bool operator==(const PictureCredit&, const PictureCredit&) = default;
};

// Everything content.h declares, as bytes, and the credits the art export writes.
struct Content {
  std::array<ScreenImage, picture_count> pictures{};
  std::array<PictureCredit, picture_count> credits{};
  std::array<std::string, picture_count> picture_paths{};  // the sources, as messages name them
  std::array<std::uint8_t, text_store_size> text_store{};
  std::array<std::string, 18> review_titles;  // code page 437, centred in 21 (row 21: 20)
  std::array<std::string, 5> board_names;     // code page 437, 22 characters
};

// Reads and checks the sources under `directory` (paths in messages start with it as given).
// Returns the content only if no problem was found.
std::optional<Content> compile(const std::string& directory, const SourceTree& tree,
                               Diagnostics& diagnostics);

// Every picture as .bin and .ans with SAUCE records dated `date` (CCYYMMDD), then the index
// FILE_ID.DIZ. Reports a picture an .ans file cannot carry and returns nothing then.
std::optional<std::vector<std::pair<std::string, std::string>>> export_art(
    const Content& content, std::string_view date, Diagnostics& diagnostics);

// The C++ source that defines content.h's data.
std::string generate_source(const Content& content);

// Writes `text` to `path` unless the file already holds exactly that, so an unchanged result
// keeps its timestamp and nothing downstream rebuilds. Returns false if writing failed.
bool write_if_changed(const std::string& path, const std::string& text);

}  // namespace gq::contentc
