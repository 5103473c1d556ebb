/*
 * Checks how the device turns a page's bytes into PC keys and when it hands the page a frame. A
 * scripted page takes the browser's place: input is queued with arrival times, and its clock moves
 * only when the device waits or sleeps, or when a test sets it. Timings are therefore exact and no
 * real time passes. Tests that look at frames call present, which draws nothing by itself, then
 * let the device wait or finish, and read what the page recorded. Input or a break has to be
 * scripted before an open-ended wait, or the page throws.
 */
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
  // Calls must come in order of time. The methods below look only at the front entry, so a late
  // one placed first would hold back those behind it.
  void arrive(std::int64_t at_ms, std::string bytes) {
    arriving_.push_back(PageInput{std::move(bytes), at_ms});
  }

  // Both lists grow together, so menus[i] is the menu that came with shown[i].
  void show(const Frame& frame, const std::optional<MenuView>& menu) override {
    shown.push_back(frame);
    menus.push_back(menu);
  }
  // Gives out one entry per call, and only once the clock has reached it. Takes counts the
  // successful calls, which lets a test see how much the device has pulled in.
  std::optional<PageInput> take_input() override {
    if (arriving_.empty() || arriving_.front().at_ms > now) return std::nullopt;
    PageInput input = arriving_.front();
    arriving_.erase(arriving_.begin());
    ++takes;
    return input;
  }
  std::size_t waiting_in_page() const { return arriving_.size(); }
  // Jumps the clock to whichever comes first: the break, the next input or the timeout. At 0 with
  // input due at 50, a timeout of 20 ends at 20, and no timeout ends at 50.
  void wait_input(std::optional<std::int64_t> timeout_ms) override {
    // A break due at the same moment as input or the timeout wins. One already behind the clock is
    // passed over here and is seen through break_pressed.
    if (break_at && *break_at >= now && (!timeout_ms || *break_at <= now + *timeout_ms) &&
        (arriving_.empty() || *break_at <= arriving_.front().at_ms)) {
      now = *break_at;
      return;
    }
    if (!arriving_.empty() && (!timeout_ms || arriving_.front().at_ms <= now + *timeout_ms)) {
      // The front entry may have arrived already; the maximum keeps the clock from running
      // backwards.
      now = std::max(now, arriving_.front().at_ms);
    } else if (timeout_ms) {
      now += *timeout_ms;
    } else {
      // Nothing is left that could end the wait, so the test fails here where it would otherwise
      // hang.
      throw std::runtime_error("the device waits for input that will never come");
    }
  }
  // Passes the full time whatever arrives meanwhile; that input stays queued until it is taken.
  void sleep_ms(int ms) override {
    sleeps_ms.push_back(ms);
    now += ms;
  }
  std::int64_t now_ms() override { return now; }
  std::uint64_t wall_clock_ms() override { return 1'700'000'000'123; }
  bool break_pressed() override { return break_at && *break_at <= now; }
  // Drops only what has arrived by now. Input scripted for later still comes.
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
  std::vector<Frame> shown;
  std::vector<std::optional<MenuView>> menus;
  int takes = 0;
  std::vector<int> sleeps_ms;
  std::vector<PageWait> waits;
  std::vector<std::pair<PcKey, std::int64_t>> keys;
  std::optional<std::uint64_t> seed;
  bool has_ended = false;

 private:
  std::vector<PageInput> arriving_;
};

// Fills every cell alike, the character at byte 2i and a fixed attribute at 2i + 1, so two frames
// differ only in what the caller passes.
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
  // In the last case the two bytes C3 A9 are é, which code page 437 has at 0x82, so they make one
  // key.
  const std::vector<Case> cases = {
      {"a letter", {{0, "g"}}, {plain_key('g')}, 0},
      {"cursor keys, normal and application mode",
       {{0, "\x1b[B\x1bOA"}},
       {keys::down, keys::up},
       0},
      {"page down and end", {{5, "\x1b[6~"}, {9, "\x1b[F"}}, {keys::page_down, keys::end}, 9},
      {"a lone ESC is Escape at once: the page hands over whole keys",
       {{0, "\x1b"}},
       {keys::escape},
       0},
      {"Escape then a letter within the gap stays two keys",
       {{0, "\x1b"}, {10, "x"}},
       {keys::escape, plain_key('x')},
       10},
      {"Escape then Up within the gap stays two keys",
       {{0, "\x1b"}, {5, "\x1b[A"}},
       {keys::escape, keys::up},
       5},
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
    // Asks for exactly as many keys as expected. If the decoder made too few, the page would
    // throw; if it made too many, the key_waiting check at the end would find one.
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

TEST(BrowserDevice, ShowsTheLatestFrameOnlyWhenTheProgramWaitsAndOnlyWhenItChanged) {
  ScriptedPage page;
  page.arrive(0, "a");
  BrowserDevice device(page);

  device.present(frame_with('A'));
  // Replaces the frame with A, which was never shown because no wait came between the two.
  device.present(frame_with('B', Cursor{3, 4}));
  EXPECT_TRUE(page.shown.empty());
  device.wait_ms(20);
  ASSERT_EQ(page.shown.size(), 1u);
  EXPECT_EQ(page.shown[0], frame_with('B', Cursor{3, 4}));

  device.present(frame_with('B', Cursor{3, 4}));
  device.wait_ms(20);
  EXPECT_EQ(page.shown.size(), 1u) << "an unchanged frame is not drawn again";

  // The clock is at 40 and the "a" from time 0 is still unread, so the next wait_key returns at
  // once and C stays pending.
  device.present(frame_with('C', Cursor{80, 25}));
  ASSERT_TRUE(device.wait_key().has_value());  // a key was there: no wait, no frame
  EXPECT_EQ(page.shown.size(), 1u);
  // This key is 5 ms ahead, so the device really has to wait and must show C first.
  page.arrive(page.now + 5, "b");
  ASSERT_TRUE(device.wait_key().has_value());
  ASSERT_EQ(page.shown.size(), 2u);
  EXPECT_EQ(page.shown[1], frame_with('C', Cursor{80, 25}));
}

// A tap picks an item only while that menu waits: the page learns the menu with the frame
// it waits on, and loses it as soon as the program waits for anything else.
TEST(BrowserDevice, TheMenuGoesWithTheFrameItWaitsOnAndNoFurther) {
  ScriptedPage page;
  // Due only at 10, so that the device has to wait and therefore shows the frame with its menu.
  page.arrive(10, "\r");
  BrowserDevice device(page);
  const MenuView menu{.first_row = 19, .last_row = 22, .label_column = 55, .label_width = 14,
                      .bar_row = 20};
  device.present(frame_with('M'));
  device.menu_waits(menu);
  ASSERT_TRUE(device.wait_key().has_value());
  ASSERT_EQ(page.menus.size(), 1u);
  EXPECT_EQ(page.menus[0], std::optional<MenuView>(menu));

  // No menu is announced after this frame. The cells equal those last shown, so comparing cells
  // alone would leave the old menu open to taps.
  device.present(frame_with('M'));
  device.wait_ms(5);
  ASSERT_EQ(page.menus.size(), 2u) << "the same cells without the menu are shown again";
  EXPECT_EQ(page.menus[1], std::nullopt);

  device.present(frame_with('R'));
  device.menu_waits(std::nullopt);
  page.arrive(page.now + 5, "x");
  ASSERT_TRUE(device.wait_key().has_value());
  ASSERT_EQ(page.menus.size(), 3u);
  EXPECT_EQ(page.menus[2], std::nullopt);
}

// A flood stays where it came from: the device decodes no more than its ring holds, and
// every key still comes out once, in order.
TEST(BrowserDevice, HoldsAtMostItsRingOfKeysAndReadsAFloodInOrder) {
  ScriptedPage page;
  std::string typed;
  // Each letter is its own arrival, so the count of takes equals the count of keys read. As one
  // string, all 200 would come in a single take.
  for (int i = 0; i < 200; ++i) {
    typed += static_cast<char>('a' + i % 26);
    page.arrive(0, std::string(1, typed.back()));
  }
  BrowserDevice device(page);
  EXPECT_TRUE(device.key_waiting());
  EXPECT_LE(page.takes, static_cast<int>(BrowserDevice::key_capacity));
  EXPECT_GE(page.waiting_in_page(), 200 - BrowserDevice::key_capacity);
  std::string read;
  // Reading frees room in the ring, and the device refills it from the page, so the letters must
  // join up across the refills.
  while (device.key_waiting()) {
    const std::optional<PcKey> key = device.wait_key();
    ASSERT_TRUE(key.has_value());
    read += static_cast<char>(key->character);
  }
  EXPECT_EQ(read, typed);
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
  // The key at 50 does not cut the first delay short; both run their full 90 ms.
  EXPECT_EQ(page.sleeps_ms, (std::vector<int>{90, 90}));
  // The wait for a key is recorded even though q was already there and no time passed.
  EXPECT_EQ(page.waits, (std::vector<PageWait>{PageWait::delay, PageWait::delay, PageWait::key}));
  // Seen first after the second delay (the page only looks when the program asks).
  ASSERT_EQ(page.keys.size(), 1u);
  EXPECT_EQ(page.keys[0], std::make_pair(plain_key('q'), std::int64_t{180}));
}

TEST(BrowserDevice, DiscardDropsQueuedKeysAndAHalfReadSequence) {
  ScriptedPage page;
  // Two whole keys and the first two bytes of a cursor key sequence, whose last byte comes with
  // the next arrival.
  page.arrive(0, "ab\x1b[");
  page.arrive(30, "Bc");
  BrowserDevice device(page);
  EXPECT_TRUE(device.key_waiting());
  // Has to clear the decoder as well as the queued keys. With ESC [ left over, the B arriving at
  // 30 would complete it and be read as Down.
  device.discard_keys();
  EXPECT_FALSE(device.key_waiting());
  page.now = 30;
  const std::optional<PcKey> key = device.wait_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, plain_key('B')) << "the dropped ESC [ must not swallow the B";
}

TEST(BrowserDevice, CtrlBreakEndsAWaitForAKey) {
  ScriptedPage page;
  // No input is scripted, so the break alone can end the wait, and the clock must stop exactly
  // there.
  page.break_at = 300;
  BrowserDevice device(page);
  EXPECT_FALSE(device.break_requested());
  EXPECT_FALSE(device.wait_key().has_value());
  EXPECT_TRUE(device.break_requested());
  EXPECT_EQ(page.now, 300);
}

TEST(BrowserDevice, FinishShowsTheLastFrameAndTellsThePage) {
  ScriptedPage page;
  BrowserDevice device(page);
  device.present(frame_with('x'));
  // Shows its frame at once without a wait, and the pending x is never drawn.
  device.finish(frame_with('y', Cursor{1, 25}));
  ASSERT_EQ(page.shown.size(), 1u);
  EXPECT_EQ(page.shown[0], frame_with('y', Cursor{1, 25}));
  EXPECT_TRUE(page.has_ended);
  // The page has no input and would throw if asked to wait, so an empty result also shows that it
  // was not asked.
  EXPECT_FALSE(device.wait_key().has_value()) << "nothing is read once the program ended";
}

TEST(BrowserDevice, TheSeedIsTheTimeOfDayAndIsRecorded) {
  ScriptedPage page;
  BrowserDevice device(page);
  // The page's own clock still stands at 0, so this value can only come from the wall clock.
  EXPECT_EQ(device.time_seed(), 1'700'000'000'123u);
  EXPECT_EQ(page.seed, std::optional<std::uint64_t>(1'700'000'000'123u));
}

}  // namespace
}  // namespace gq
