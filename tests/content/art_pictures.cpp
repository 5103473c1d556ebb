// art_pictures DIR: writes the program's built-in pictures as DIR/N.img (the 4000 cell bytes
// of catalogue number N), for the comparison with another renderer.

#include <cstdio>
#include <fstream>
#include <string>

#include "content/content.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: art_pictures DIR\n", stderr);
    return 2;
  }
  for (std::size_t n = 0; n < gq::picture_count; ++n) {
    const std::string path = std::string(argv[1]) + "/" + std::to_string(n) + ".img";
    std::ofstream out(path, std::ios::binary);
    const auto& image = gq::screen_images[n].image;
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::fprintf(stderr, "art_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
