/*
 * Checks the tour at two levels: that the key script still fits the magazine's menus and gives the
 * stored frames, and that the file format round-trips and refuses damaged input. The first two
 * tests each run the whole magazine; the last two build their frames by hand and need no file.
 */
#include "tour.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace gq::tour {
namespace {

const std::filesystem::path stored_file =
    std::filesystem::path(GQ_SOURCE_DIR) / "bench/tour/frames.bin";

TEST(Tour, ScriptWalksTheWholeMagazineAndLeavesByTheMainMenu) {
  const Recording recording = record_tour();
  // A script out of step with the menus strands keys or ends the program another way.
  EXPECT_EQ(recording.exit_code, 0);
  EXPECT_EQ(recording.keys_left, 0u);
  ASSERT_FALSE(recording.frames.empty());
  for (std::size_t i = 1; i < recording.frames.size(); ++i) {
    ASSERT_NE(recording.frames[i], recording.frames[i - 1]) << "frame " << i << " repeats";
  }
}

TEST(Tour, StoredFramesEqualAFreshRecording) {
  const std::vector<Frame> stored = read_frames(stored_file);
  const std::vector<Frame> fresh = record_tour().frames;
  // Counts the frames that agree from the start. It equals fresh.size() when all fresh frames
  // match; extra stored frames after that are caught by the size comparison alone.
  std::size_t first_difference = 0;
  while (first_difference < stored.size() && first_difference < fresh.size() &&
         stored[first_difference] == fresh[first_difference]) {
    ++first_difference;
  }
  EXPECT_EQ(stored.size(), fresh.size()) << "bench/tour/frames.bin is stale: run `make tour`";
  EXPECT_EQ(first_difference, fresh.size())
      << "bench/tour/frames.bin is stale from frame " << first_difference << ": run `make tour`";
}

TEST(TourFile, EncodedFramesDecodeToTheSame) {
  std::vector<Frame> frames(3);
  // Both patterns run through all 256 byte values, as 7 and 256 share no factor. The cells
  // therefore contain line-end bytes, which the decoder must not take for the end of the header.
  for (std::size_t i = 0; i < screen_bytes; ++i) {
    frames[1].cells[i] = static_cast<std::uint8_t>(i * 7);
    frames[2].cells[i] = static_cast<std::uint8_t>(255 - i % 256);
  }
  // The largest column and row that are accepted; frame 0 keeps its default cursor, which must
  // also be on the screen.
  frames[1].cursor = Cursor{80, 25};
  frames[2].cursor = Cursor{13, 7};
  EXPECT_EQ(decode_frames(encode_frames(frames)), frames);
  EXPECT_TRUE(decode_frames(encode_frames({})).empty());
}

TEST(TourFile, MalformedFilesAreRefused) {
  std::vector<Frame> one(1);
  const std::string good = encode_frames(one);
  const std::size_t body = good.find('\n') + 1;
  std::string cursor_off = good;
  cursor_off[body + screen_bytes] = 0;  // column 0
  std::string cursor_below = good;
  cursor_below[body + screen_bytes + 1] = 26;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case spoils one thing in otherwise good input: the missing line end, for instance, comes
  // with a count of 0, which needs no body.
  const Case cases[] = {
      {"empty", ""},
      {"no line end", std::string(file_magic) + ": 0 frames"},
      {"another format", "glimmerquarter tour frames v2: 1 frames\n" + good.substr(body)},
      {"no count", std::string(file_magic) + ": frames\n"},
      {"truncated", good.substr(0, good.size() - 1)},
      {"a byte too many", good + "x"},
      {"cursor column 0", cursor_off},
      {"cursor row 26", cursor_below},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decode_frames(c.bytes), std::runtime_error);
  }
}

}  // namespace
}  // namespace gq::tour
