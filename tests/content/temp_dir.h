#pragma once
// A directory of its own for one test, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace gq::testing {

struct TempDir {
  std::filesystem::path path;  // empty when it could not be made
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gq-art-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace gq::testing
