// Records the tour and writes its frames: `tour_record FILE` (make tour).

#include <cstdio>
#include <exception>

#include "tour.h"

// Keeps the whole recording in memory until its exit code and unread keys have been checked, so a
// script that went astray leaves an existing file untouched. Exits with 2 for a wrong argument
// count, 1 for a failed recording or write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FRAMES_FILE\n", argv[0]);
    return 2;
  }
  try {
    const gq::tour::Recording recording = gq::tour::record_tour();
    if (recording.exit_code != 0 || recording.keys_left != 0) {
      std::fprintf(stderr, "tour_record: the script went astray (exit %d, %zu keys unread)\n",
                   recording.exit_code, recording.keys_left);
      return 1;
    }
    gq::tour::write_frames(argv[1], recording.frames);
    std::printf("%s: %zu frames\n", argv[1], recording.frames.size());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tour_record: %s\n", error.what());
    return 1;
  }
  return 0;
}
