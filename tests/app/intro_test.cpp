/*
 * Checks the intro's animation on a scripted device whose clock moves only as the program waits.
 * run_intro draws a pose, pauses 90 ms and then looks for a key, so the arrival time of a key
 * fixes how many frames are drawn. The helpers recognise a pose by its characters and check every
 * cell of the finished screen.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/intro.h"
#include "support/program_run.h"
#include "support/screen_query.h"

namespace gq {
namespace {

using test::text_at;

// A pose row is five bytes with no terminating zero, so the string is built from its two ends.
std::string as_string(const std::array<std::uint8_t, 5>& row) {
  return std::string(row.begin(), row.end());
}

// The pose drawn at rows 10-12, columns 36-40, as an index into dance_frames; -1 if none.
int pose_on_screen(const Frame& frame) {
  for (std::size_t i = 0; i < dance_frames.size(); ++i) {
    if (text_at(frame, 10, 36, 40) == as_string(dance_frames[i].top) &&
        text_at(frame, 11, 36, 40) == as_string(dance_frames[i].middle) &&
        text_at(frame, 12, 36, 40) == as_string(dance_frames[i].bottom)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void expect_intro_screen(const Frame& frame) {
  // These bytes are the corners and horizontal line of code page 437, and 179 below is its
  // vertical line.
  EXPECT_EQ(text_at(frame, 9, 35, 41), "\xDA\xC4\xC4\xC4\xC4\xC4\xBF");
  for (int row = 10; row <= 12; ++row) {
    EXPECT_EQ(frame.cells[cell_offset(35, row)], 179);
    EXPECT_EQ(frame.cells[cell_offset(41, row)], 179);
  }
  EXPECT_EQ(text_at(frame, 13, 35, 41), "\xC0\xC4\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(text_at(frame, 15, 33, 43), "Dancing Man");
  EXPECT_EQ(text_at(frame, 16, 27, 49), "Glimmerquarter Issue #5");
  EXPECT_GE(pose_on_screen(frame), 0);
  // Everything else blank in light grey on black.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // A wrong screen could fail at all 2000 cells, so the first mismatch ends the helper. An
      // ASSERT here returns from this function only; the calling test goes on.
      ASSERT_EQ(test::attr_at(frame, column, row), 0x07) << column << "," << row;
      const bool in_box = row >= 9 && row <= 13 && column >= 35 && column <= 41;
      const bool in_titles = (row == 15 && column >= 33 && column <= 43) ||
                             (row == 16 && column >= 27 && column <= 49);
      if (!in_box && !in_titles) {
        ASSERT_EQ(test::char_at(frame, column, row), ' ') << column << "," << row;
      }
    }
  }
}

// The key is looked for only after a pause, so even one that is already waiting lets a full frame
// play.
TEST(Intro, AKeyWaitingAtTheStartGivesOneFrameAndOnePause) {
  ScriptDevice device{keys::enter};
  TextConsole console(device);
  run_intro(console);
  EXPECT_EQ(device.delays_ms(), std::vector<int>{90});
  expect_intro_screen(console.frame());
  EXPECT_EQ(console.active_window(), (Window{1, 1, 80, 25}));
  EXPECT_EQ(console.cursor(), (Cursor{1, 1}));
  EXPECT_EQ(device.keys_left(), 1u);  // the key is left for the caller
}

TEST(Intro, EachFrameIsAPoseWithTheCursorOnTheBoxCorner) {
  ScriptDevice device;
  // The key arrives at 17999 ms. The test after pause 199, at 17910 ms, misses it and the one
  // after pause 200, at 18000 ms, finds it.
  device.type_at(90 * 200 - 1, keys::space);
  device.set_seed(7);
  TextConsole console(device);

  // Watch every pause: the device keeps the latest presented frame when a delay starts.
  struct Recorder : ConsoleDevice {
    ScriptDevice& inner;
    std::vector<Frame> frames;
    explicit Recorder(ScriptDevice& d) : inner(d) {}
    void present(const Frame& f) override { inner.present(f); last = f; }
    std::optional<PcKey> wait_key() override { return inner.wait_key(); }
    bool key_waiting() override { return inner.key_waiting(); }
    // The frame is saved before the call is passed on, so there is one entry for each pause,
    // holding what was on screen while it ran.
    void wait_ms(int ms) override { frames.push_back(last); inner.wait_ms(ms); }
    std::uint64_t time_seed() override { return inner.time_seed(); }
    bool break_requested() override { return inner.break_requested(); }
    void discard_keys() override { inner.discard_keys(); }
    void finish(const Frame& f) override { inner.finish(f); }
    Frame last{};
  } recorder(device);
  TextConsole watched(recorder);
  run_intro(watched);

  ASSERT_EQ(recorder.frames.size(), 200u);  // the key test comes after each 90 ms pause
  std::set<int> poses;
  for (const Frame& frame : recorder.frames) {
    const int pose = pose_on_screen(frame);
    ASSERT_GE(pose, 0);
    poses.insert(pose);
    EXPECT_EQ(frame.cursor, (Cursor{35, 13}));
    EXPECT_EQ(frame.cells[cell_offset(41, 12)], 179);
  }
  // If the eight poses are equally likely, a given one is missed with chance (7/8)^200, about 3 in
  // a million million. The fixed seed makes the outcome the same on each run.
  EXPECT_EQ(poses.size(), 8u);  // 200 independent draws reach every pose
  expect_intro_screen(recorder.frames.back());
}

TEST(Intro, TheFrameSequenceFollowsTheSeed) {
  auto poses_for = [](std::uint64_t seed) {
    std::vector<int> poses;
    // Each pass replays the intro from the start and stops it one frame later, so the last screen
    // of pass 3, whose key comes at 269 ms, gives the third pose of the sequence.
    for (int frames = 1; frames <= 12; ++frames) {
      ScriptDevice device;
      device.set_seed(seed);
      device.type_at(90 * frames - 1, keys::space);
      TextConsole console(device);
      run_intro(console);
      poses.push_back(pose_on_screen(console.frame()));
    }
    return poses;
  };
  EXPECT_EQ(poses_for(3), poses_for(3));
  EXPECT_NE(poses_for(3), poses_for(4));
}

TEST(Intro, StartupPlaysTheIntroThenTheMenu) {
  const auto run = test::run_program({keys::down}, 5);
  ASSERT_GE(run.wait_count(), 2u);
  // The key that ended the intro is read after run_intro has returned, so the first recorded wait
  // still shows the intro, with the cursor back at the top left.
  expect_intro_screen(run.wait(0));
  EXPECT_EQ(run.wait(0).cursor, (Cursor{1, 1}));
  EXPECT_TRUE(test::span_has_attr(run.wait(1), 19, 55, 68, 0x7F));
}

}  // namespace
}  // namespace gq
