#include "console/browser/browser_device.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace gq {
namespace {

// A page whose input arrives by script on a clock that waits advance without sleeping.
class ScriptedPage final : public Page {
 public:
  void arrive(std::int64_t at_ms, std::string bytes) {
    arriving_.push_back(PageInput{std::move(bytes), at_ms});
  }

  void write(std::string_view bytes) override {
    written += bytes;
    ++writes;
  }
  std::optional<PageInput> take_input() override {
    if (arriving_.empty() || arriving_.front().at_ms > now) return std::nullopt;
    PageInput input = arriving_.front();
    arriving_.erase(arriving_.begin());
    return input;
  }
  void wait_input(std::optional<std::int64_t> timeout_ms) override {
    if (break_at && *break_at >= now && (!timeout_ms || *break_at <= now + *timeout_ms) &&
        (arriving_.empty() || *break_at <= arriving_.front().at_ms)) {
      now = *break_at;
      return;
    }
    if (!arriving_.empty() && (!timeout_ms || arriving_.front().at_ms <= now + *timeout_ms)) {
      now = std::max(now, arriving_.front().at_ms);
    } else if (timeout_ms) {
      now += *timeout_ms;
    } else {
      throw std::runtime_error("the device waits for input that will never come");
    }
  }
  void sleep_ms(int ms) override {
    sleeps_ms.push_back(ms);
    now += ms;
  }
  std::int64_t now_ms() override { return now; }
  std::uint64_t wall_clock_ms() override { return 1'700'000'000'123; }
  bool break_pressed() override { return break_at && *break_at <= now; }
  void drop_input() override {
    while (!arriving_.empty() && arriving_.front().at_ms <= now) arriving_.erase(arriving_.begin());
  }
  void record_wait(PageWait kind) override { waits.push_back(kind); }
  void record_seed(std::uint64_t value) override { seed = value; }
  void record_key(PcKey key, std::int64_t program_ms) override {
    keys.emplace_back(key, program_ms);
  }
  void ended() override { has_ended = true; }

  std::int64_t now = 0;
  std::optional<std::int64_t> break_at;
  std::string written;
  int writes = 0;
  std::vector<int> sleeps_ms;
  std::vector<PageWait> waits;
  std::vector<std::pair<PcKey, std::int64_t>> keys;
  std::optional<std::uint64_t> seed;
  bool has_ended = false;

 private:
  std::vector<PageInput> arriving_;
};

Frame frame_with(std::uint8_t character, Cursor cursor = {}) {
  Frame frame;
  for (std::size_t i = 0; i < screen_cells; ++i) {
    frame.cells[i * 2] = character;
    frame.cells[i * 2 + 1] = 0x1E;
  }
  frame.cursor = cursor;
  return frame;
}

TEST(BrowserDevice, ReadsThePagesBytesAsPcKeysThroughTheKeyDecoder) {
  struct Arrival {
    std::int64_t at_ms;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> input;
    std::vector<PcKey> keys;
    std::int64_t done_by_ms;  // the page clock once the last key was read, at least
  };
  const std::vector<Case> cases = {
      {"a letter", {{0, "g"}}, {plain_key('g')}, 0},
      {"cursor keys, normal and application mode",
       {{0, "\x1b[B\x1bOA"}},
       {keys::down, keys::up},
       0},
      {"page down and end", {{5, "\x1b[6~"}, {9, "\x1b[F"}}, {keys::page_down, keys::end}, 9},
      {"a lone ESC is Escape after the quiet gap",
       {{0, "\x1b"}},
       {keys::escape},
       KeyDecoder::escape_gap_ms},
      {"ESC then a letter within the gap is Alt+letter",
       {{0, "\x1b"}, {10, "x"}},
       {extended_key(45)},
       10},
      {"ESC then a letter after the gap is two keys",
       {{0, "\x1b"}, {100, "x"}},
       {keys::escape, plain_key('x')},
       100},
      {"UTF-8 of a code page 437 glyph is its byte", {{0, "\xc3\xa9"}}, {plain_key(0x82)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPage page;
    for (const Arrival& arrival : c.input) page.arrive(arrival.at_ms, arrival.bytes);
    BrowserDevice device(page);
    std::vector<PcKey> read;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const std::optional<PcKey> key = device.wait_key();
      ASSERT_TRUE(key.has_value());
      read.push_back(*key);
    }
    EXPECT_EQ(read, c.keys);
    EXPECT_GE(page.now, c.done_by_ms);
    EXPECT_FALSE(device.key_waiting());
  }
}

TEST(BrowserDevice, WritesFramesThroughTheRendererOnlyWhenTheProgramWaits) {
  ScriptedPage page;
  page.arrive(0, "a");
  BrowserDevice device(page);
  Renderer renderer(BrowserDevice::render_options());
  renderer.set_terminal_size(screen_columns, screen_rows);

  device.present(frame_with('A'));
  device.present(frame_with('B', Cursor{3, 4}));
  EXPECT_EQ(page.writes, 0);
  device.wait_ms(20);
  std::string expected = renderer.render(frame_with('B', Cursor{3, 4}));
  EXPECT_EQ(page.written, expected);

  device.present(frame_with('B', Cursor{3, 4}));
  device.wait_ms(20);
  EXPECT_EQ(page.writes, 1) << "an unchanged frame writes nothing";

  device.present(frame_with('C', Cursor{80, 25}));
  ASSERT_TRUE(device.wait_key().has_value());  // a key was there: no wait, no frame
  EXPECT_EQ(page.writes, 1);
  page.arrive(page.now + 5, "b");
  ASSERT_TRUE(device.wait_key().has_value());
  expected += renderer.render(frame_with('C', Cursor{80, 25}));
  EXPECT_EQ(page.written, expected);
}

TEST(BrowserDevice, KeysTypedDuringADelayWaitAndCarryTheProgramsClock) {
  ScriptedPage page;
  page.arrive(50, "q");
  BrowserDevice device(page);
  device.present(frame_with(' '));
  EXPECT_FALSE(device.key_waiting());
  device.wait_ms(90);
  device.wait_ms(90);
  EXPECT_TRUE(device.key_waiting());
  EXPECT_TRUE(device.key_waiting()) << "looking does not consume";
  const std::optional<PcKey> key = device.wait_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, plain_key('q'));
  EXPECT_EQ(page.sleeps_ms, (std::vector<int>{90, 90}));
  EXPECT_EQ(page.waits, (std::vector<PageWait>{PageWait::delay, PageWait::delay, PageWait::key}));
  // Seen first after the second delay (the page only looks when the program asks).
  ASSERT_EQ(page.keys.size(), 1u);
  EXPECT_EQ(page.keys[0], std::make_pair(plain_key('q'), std::int64_t{180}));
}

TEST(BrowserDevice, DiscardDropsQueuedKeysAndAHalfReadSequence) {
  ScriptedPage page;
  page.arrive(0, "ab\x1b[");
  page.arrive(30, "Bc");
  BrowserDevice device(page);
  EXPECT_TRUE(device.key_waiting());
  device.discard_keys();
  EXPECT_FALSE(device.key_waiting());
  page.now = 30;
  const std::optional<PcKey> key = device.wait_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, plain_key('B')) << "the dropped ESC [ must not swallow the B";
}

TEST(BrowserDevice, CtrlBreakEndsAWaitForAKey) {
  ScriptedPage page;
  page.break_at = 300;
  BrowserDevice device(page);
  EXPECT_FALSE(device.break_requested());
  EXPECT_FALSE(device.wait_key().has_value());
  EXPECT_TRUE(device.break_requested());
  EXPECT_EQ(page.now, 300);
}

TEST(BrowserDevice, FinishWritesTheLastFrameAndTellsThePage) {
  ScriptedPage page;
  BrowserDevice device(page);
  Renderer renderer(BrowserDevice::render_options());
  renderer.set_terminal_size(screen_columns, screen_rows);
  device.present(frame_with('x'));
  device.finish(frame_with('y', Cursor{1, 25}));
  EXPECT_EQ(page.written, renderer.render(frame_with('y', Cursor{1, 25})));
  EXPECT_TRUE(page.has_ended);
  EXPECT_FALSE(device.wait_key().has_value()) << "nothing is read once the program ended";
}

TEST(BrowserDevice, TheSeedIsTheTimeOfDayAndIsRecorded) {
  ScriptedPage page;
  BrowserDevice device(page);
  EXPECT_EQ(device.time_seed(), 1'700'000'000'123u);
  EXPECT_EQ(page.seed, std::optional<std::uint64_t>(1'700'000'000'123u));
}

}  // namespace
}  // namespace gq
