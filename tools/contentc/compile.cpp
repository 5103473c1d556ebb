/*
 * Turns a directory of content sources into one checked Content value, and supplies the source
 * trees, problem list and file writer this takes. compile() handles lists, pictures and articles
 * in turn, each reading through a SourceTree and reporting into one shared Diagnostics. The lists
 * come first because their labels are handed to the other two, as a null pointer if they failed. A
 * failed step does not stop the later ones, so one run can report problems from all three, and
 * content is returned only if the shared list ends up empty.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "art.h"
#include "stages.h"

namespace gq::contentc {
namespace {

// An empty name leaves the directory with its closing slash, which MemoryTree::list uses as a
// prefix.
std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Holds for 0 to 99 only: 7 gives "07", while 100 would give a first character past '9'.
std::string two_digits(int number) {
  return std::string(1, static_cast<char>('0' + number / 10)) +
         static_cast<char>('0' + number % 10);
}

bool is_picture_file(const std::string& name) {
  return name.ends_with(".pic") || art_format_of(name).has_value();
}

// Catalogue number of "NN-name.pic" (or .bin, .xb, .ans), or -1.
int picture_number(const std::string& name) {
  // The length test comes first so that indexing up to name[3] stays in range; seven is the
  // shortest full form, as in "00-a.xb". A dot at index 3 means the part after the dash is empty,
  // as in "00-.pic".
  if (name.size() < 7 || !is_picture_file(name) || name[2] != '-' || name[3] == '.') return -1;
  if (name[0] < '0' || name[0] > '9' || name[1] < '0' || name[1] > '9') return -1;
  return (name[0] - '0') * 10 + (name[1] - '0');
}

std::optional<SourceLines> read_source(const SourceTree& tree, const std::string& path,
                                       Diagnostics& diagnostics) {
  const auto bytes = tree.read(path);
  // Not reported here: compile_lists and compile_articles report an unreadable file themselves.
  if (!bytes) return std::nullopt;
  return decode(path, *bytes, diagnostics);
}

std::optional<Labels> compile_lists(const std::string& directory, const SourceTree& tree,
                                    Diagnostics& diagnostics) {
  const std::string path = join(directory, "lists.txt");
  const auto source = read_source(tree, path, diagnostics);
  if (!source) {
    diagnostics.error(path, 1, 1, "cannot read the file");
    return std::nullopt;
  }
  return parse_lists(*source, diagnostics);
}

// The one file of each catalogue number, reporting strays, gaps and doubles.
std::array<std::string, picture_count> picture_paths(const std::string& directory,
                                                     const SourceTree& tree,
                                                     Diagnostics& diagnostics) {
  std::array<std::string, picture_count> paths;
  for (const std::string& name : tree.list(directory)) {
    if (!is_picture_file(name)) continue;
    const int number = picture_number(name);
    const std::string path = join(directory, name);
    if (number < 0 || number >= static_cast<int>(picture_count)) {
      diagnostics.error(path, 1, 1,
                        "a picture is named NN-name.pic (or .bin, .xb, .ans), NN from 00 to 09");
      continue;
    }
    std::string& slot = paths[static_cast<std::size_t>(number)];
    // The names arrive sorted, so the first by name keeps the slot: of "03-a.pic" and "03-b.ans",
    // the second is reported.
    if (!slot.empty()) {
      diagnostics.error(path, 1, 1, "picture " + two_digits(number) + " is already " + slot);
      continue;
    }
    slot = path;
  }
  for (std::size_t number = 0; number < paths.size(); ++number) {
    if (!paths[number].empty()) continue;
    const std::string nn = two_digits(static_cast<int>(number));
    diagnostics.error(join(directory, nn + "-*.pic"), 1, 1, "picture " + nn + " is missing");
  }
  return paths;
}

// A .pic source, or a picture file from an ANSI editor.
std::optional<Picture> read_picture(const SourceTree& tree, const std::string& path,
                                    Diagnostics& diagnostics) {
  const auto bytes = tree.read(path);
  if (!bytes) {
    diagnostics.error(path, 1, 1, "cannot read the file");
    return std::nullopt;
  }
  // picture_paths lets through only .pic names and art formats, so whatever has no format is
  // decoded and parsed as text.
  if (const auto format = art_format_of(path)) {
    return import_picture(*format, path, *bytes, diagnostics);
  }
  return parse_picture(decode(path, *bytes, diagnostics), diagnostics);
}

// "00-main-menu" of ".../00-main-menu.pic".
std::string picture_name(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.find_last_of('.'));
}

bool compile_pictures(const std::string& directory, const SourceTree& tree,
                      const Labels* labels, Content& content, Diagnostics& diagnostics) {
  // Success means that this count has not grown, so problems already reported for the lists do not
  // count against the pictures.
  const std::size_t before = diagnostics.size();
  const auto paths = picture_paths(join(directory, "pictures"), tree, diagnostics);
  for (std::size_t number = 0; number < paths.size(); ++number) {
    if (paths[number].empty()) continue;
    const auto picture = read_picture(tree, paths[number], diagnostics);
    if (!picture) continue;
    // A picture that fails the check is still stored below; the grown count makes compile() drop
    // the whole Content.
    check_picture(static_cast<int>(number), paths[number], *picture, labels, diagnostics);
    content.pictures[number] = picture->image;
    content.credits[number] = picture->credit;
    content.credits[number].name = picture_name(paths[number]);
    content.picture_paths[number] = paths[number];
  }
  return diagnostics.size() == before;
}

bool compile_articles(const std::string& directory, const SourceTree& tree, const Labels* labels,
                      Content& content, Diagnostics& diagnostics) {
  const std::string articles = join(directory, "articles");
  const std::string path = join(articles, "manifest.txt");
  const auto source = read_source(tree, path, diagnostics);
  if (!source) {
    diagnostics.error(path, 1, 1, "cannot read the file");
    return false;
  }
  const Manifest manifest = parse_manifest(*source, diagnostics);
  const auto load = [&](const ManifestEntry& entry) {
    return read_source(tree, join(articles, entry.file), diagnostics);
  };
  const auto store = build_store(*source, manifest, load, labels, diagnostics);
  if (!store) return false;
  content.text_store = *store;
  return true;
}

}  // namespace

std::string format(const Diagnostic& diagnostic) {
  if (diagnostic.line > 0) {
    return diagnostic.file + ":" + std::to_string(diagnostic.line) + ":" +
           std::to_string(diagnostic.column) + ": " + diagnostic.message;
  }
  // Byte 12 with row 3, column 5 gives "a.bin: byte 12 (row 3, column 5): message"; without the
  // byte it is "a.bin: row 3, column 5: message", and with neither just "a.bin: message".
  std::string where;
  if (diagnostic.byte >= 0) where = " byte " + std::to_string(diagnostic.byte);
  if (diagnostic.cell_row > 0) {
    const std::string cell = "row " + std::to_string(diagnostic.cell_row) + ", column " +
                             std::to_string(diagnostic.cell_column);
    where += where.empty() ? " " + cell : " (" + cell + ")";
  }
  return diagnostic.file + ":" + where + (where.empty() ? " " : ": ") + diagnostic.message;
}

void Diagnostics::error(std::string_view file, int line, int column, std::string message) {
  items_.push_back({std::string(file), line, column, std::move(message)});
}

void Diagnostics::error_at_byte(std::string_view file, long byte, int row, int column,
                                std::string message) {
  items_.push_back({std::string(file), 0, 0, std::move(message), byte, row, column});
}

// The file order is noted before anything moves, since sorting would destroy the order of first
// report. In picture files line and column are 0, so the byte offset and then the cell decide,
// with an unknown offset, -1, first. Problems that rank equal stay in the order they were
// reported.
void Diagnostics::sort() {
  std::vector<std::string> files;
  for (const Diagnostic& item : items_) {
    if (std::find(files.begin(), files.end(), item.file) == files.end()) files.push_back(item.file);
  }
  const auto rank = [&](const Diagnostic& item) {
    return std::tuple(std::find(files.begin(), files.end(), item.file) - files.begin(), item.line,
                      item.column, item.byte, item.cell_row, item.cell_column);
  };
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const Diagnostic& a, const Diagnostic& b) { return rank(a) < rank(b); });
}

std::optional<std::string> DiskTree::read(const std::string& path) const {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  // Binary mode keeps the bytes as they are on disk, which byte offsets and the comparison in
  // write_if_changed depend on.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file gives an empty string, not nothing: inserting an empty buffer only sets a
  // failure flag on the stream, which str() ignores.
  return text.str();
}

std::vector<std::string> DiskTree::list(const std::string& directory) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
    if (item.is_regular_file(error)) names.push_back(item.path().filename().string());
  }
  // Directory iteration has no set order; sorting makes the choice between doubled pictures the
  // same in every run.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> MemoryTree::read(const std::string& path) const {
  const auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> MemoryTree::list(const std::string& directory) const {
  const std::string prefix = join(directory, "");
  std::vector<std::string> names;
  for (const auto& [path, text] : files) {
    if (!path.starts_with(prefix)) continue;
    const std::string name = path.substr(prefix.size());
    // A further slash means the file lies in a subdirectory. The map is ordered by path and the
    // prefix is common, so the names come out sorted.
    if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
  }
  return names;
}

std::optional<Content> compile(const std::string& directory, const SourceTree& tree,
                               Diagnostics& diagnostics) {
  Content content;
  const auto labels = compile_lists(directory, tree, diagnostics);
  const bool pictures_ok =
      compile_pictures(directory, tree, labels ? &*labels : nullptr, content, diagnostics);
  const bool articles_ok =
      compile_articles(directory, tree, labels ? &*labels : nullptr, content, diagnostics);
  diagnostics.sort();
  // Testing the whole list also catches problems reported by a step that still gave a result, and
  // those the caller's diagnostics held before the call.
  if (!labels || !pictures_ok || !articles_ok || !diagnostics.empty()) return std::nullopt;
  content.review_titles = labels->review_titles;
  content.board_names = labels->board_names;
  return content;
}

bool write_if_changed(const std::string& path, const std::string& text) {
  if (DiskTree().read(path) == text) return true;
  // The text goes to a neighbouring file that is then renamed over the target, so a failed write
  // leaves the old target as it was. The inner block closes the stream before the rename.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings out write errors that would otherwise be lost in the destructor; a failed
    // open shows here too.
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace gq::contentc
