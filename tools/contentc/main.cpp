// contentc <content-dir> <out.cpp>: checks the content sources and writes the C++ source of
// the built-in data, or lists every problem as file:line:column and writes nothing.
// contentc export <content-dir> <art-dir>: the same checks, then every picture as .bin and
// .ans with SAUCE and an index FILE_ID.DIZ into art-dir.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "contentc.h"

namespace {

constexpr const char* usage =
    "usage: contentc <content-dir> <out.cpp>\n"
    "       contentc export <content-dir> <art-dir>\n";

// The SAUCE date: SOURCE_DATE_EPOCH when the build sets it (reproducible), else today (UTC).
std::string sauce_date() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  }
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y%m%d", &utc);
  return text;
}

bool report(const gq::contentc::Diagnostics& diagnostics, const std::string& directory) {
  for (const auto& diagnostic : diagnostics.all()) {
    std::fprintf(stderr, "%s\n", gq::contentc::format(diagnostic).c_str());
  }
  if (diagnostics.empty()) return true;
  std::fprintf(stderr, "contentc: %zu problem%s in %s; nothing written\n", diagnostics.size(),
               diagnostics.size() == 1 ? "" : "s", directory.c_str());
  return false;
}

int export_art(const std::string& directory, const std::string& target) {
  gq::contentc::Diagnostics diagnostics;
  const auto content = gq::contentc::compile(directory, gq::contentc::DiskTree(), diagnostics);
  if (!content) {
    report(diagnostics, directory);
    return 1;
  }
  const auto files = gq::contentc::export_art(*content, sauce_date(), diagnostics);
  if (!files) {
    report(diagnostics, directory);
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(target, error);
  for (const auto& [name, bytes] : *files) {
    const std::string path = (std::filesystem::path(target) / name).string();
    if (!gq::contentc::write_if_changed(path, bytes)) {
      std::fprintf(stderr, "contentc: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool exporting = argc > 1 && std::string(argv[1]) == "export";
  if (exporting && argc == 4) return export_art(argv[2], argv[3]);
  if (exporting || argc != 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const std::string output = argv[2];
  gq::contentc::Diagnostics diagnostics;
  const auto content = gq::contentc::compile(directory, gq::contentc::DiskTree(), diagnostics);
  if (!report(diagnostics, directory) || !content) return 1;
  if (!gq::contentc::write_if_changed(output, gq::contentc::generate_source(*content))) {
    std::fprintf(stderr, "contentc: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
