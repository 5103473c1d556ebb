// contentc <content-dir> <out.cpp>: checks the content sources and writes the C++ source of
// the built-in data, or lists every problem as file:line:column and writes nothing.

#include <cstdio>
#include <string>

#include "contentc.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: contentc <content-dir> <out.cpp>\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const std::string output = argv[2];
  gq::contentc::Diagnostics diagnostics;
  const auto content = gq::contentc::compile(directory, gq::contentc::DiskTree(), diagnostics);
  for (const auto& diagnostic : diagnostics.all()) {
    std::fprintf(stderr, "%s\n", gq::contentc::format(diagnostic).c_str());
  }
  if (!content) {
    std::fprintf(stderr, "contentc: %zu problem%s in %s; nothing written\n", diagnostics.size(),
                 diagnostics.size() == 1 ? "" : "s", directory.c_str());
    return 1;
  }
  if (!gq::contentc::write_if_changed(output, gq::contentc::generate_source(*content))) {
    std::fprintf(stderr, "contentc: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
