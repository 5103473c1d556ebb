#pragma once
// The recorded tour: one fixed walk through the whole magazine, kept as the frames it
// presents, so every renderer is measured on exactly the same work.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console/pc_key.h"
#include "console/screen.h"

namespace gq::tour {

struct TimedKey {
  std::int64_t at_ms = 0;  // virtual time the key arrives
  PcKey key{};
};

// Every section, every article scrolled end to end by lines and by pages (and Home/End),
// every advertisement, 50 frames of the intro, then Escape out of the main menu.
std::vector<TimedKey> tour_script();

struct Recording {
  std::vector<Frame> frames;  // each frame the program presented, repeats left out
  int exit_code = -1;
  std::size_t keys_left = 0;  // keys the program never read: the script went astray
};

// Runs the magazine on the tour script. A frame is taken each time the program blocks (a
// key wait or a delay) and at exit: the moments a terminal device writes one. A frame equal
// to the one before costs every renderer nothing and is left out.
Recording record_tour();

// The file: one text line naming the format and the frame count, then per frame the 4000
// cell bytes followed by the cursor column and row (one byte each, 1-based).
inline constexpr std::string_view file_magic = "glimmerquarter tour frames v1";
std::string encode_frames(const std::vector<Frame>& frames);
// Throws std::runtime_error naming what is wrong with a malformed file.
std::vector<Frame> decode_frames(const std::string& bytes);

void write_frames(const std::filesystem::path& path, const std::vector<Frame>& frames);
std::vector<Frame> read_frames(const std::filesystem::path& path);

}  // namespace gq::tour
