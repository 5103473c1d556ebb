#pragma once
// The console device for a web page: the page draws each frame's cells itself with the PC's
// font, and its key presses come back as the bytes a terminal would send, through the key
// decoder. The page itself (the DOM, timers, Asyncify) stays behind the small Page interface,
// so the device's logic is plain C++ that runs and is tested natively too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "console/key_buffer.h"
#include "console/vt/key_decoder.h"

namespace gq {

// Input bytes as the page received them, with the page clock's time of arrival.
struct PageInput {
  std::string bytes;
  std::int64_t at_ms = 0;
};

enum class PageWait { key, delay };

class Page {
 public:
  virtual ~Page() = default;

  // The screen to draw, and the menu waiting on it (where a tap can pick an item, and what
  // a screen reader hears), if one is.
  virtual void show(const Frame& frame, const std::optional<MenuView>& menu) = 0;
  // The oldest input not yet taken; empty when none has arrived.
  virtual std::optional<PageInput> take_input() = 0;
  // Suspends until input arrives, a break is pressed or `timeout_ms` passes (empty: no limit).
  virtual void wait_input(std::optional<std::int64_t> timeout_ms) = 0;
  // Suspends for `ms`; input arriving meanwhile stays queued.
  virtual void sleep_ms(int ms) = 0;
  // A monotonic clock, in the unit of PageInput::at_ms.
  virtual std::int64_t now_ms() = 0;
  // The time of day, for the random seed.
  virtual std::uint64_t wall_clock_ms() = 0;
  // True once the reader pressed Ctrl+Break.
  virtual bool break_pressed() = 0;
  // Forgets input that arrived but was not taken.
  virtual void drop_input() = 0;

  // The record of a reading, so that a run can be replayed on the script device: every wait
  // in order, the seed, and each key with the program's own clock (the sum of its delays) at
  // the moment it could first see that key.
  virtual void record_wait(PageWait kind) = 0;
  virtual void record_seed(std::uint64_t seed) = 0;
  virtual void record_key(PcKey key, std::int64_t program_ms) = 0;

  // The program has ended; its last frame has been written.
  virtual void ended() = 0;
};

class BrowserDevice final : public ConsoleDevice {
 public:
  explicit BrowserDevice(Page& page);

  void present(const Frame& frame) override;
  std::optional<PcKey> wait_key() override;
  bool key_waiting() override;
  void wait_ms(int ms) override;
  std::uint64_t time_seed() override;
  bool break_requested() override;
  void discard_keys() override;
  void finish(const Frame& frame) override;
  void menu_waits(const std::optional<MenuView>& menu) override;

  // Keys decoded but not yet read, at most: as many as the terminal's keyboard buffer.
  // Further keys wait in the page (which holds as many again and drops the rest, as the PC
  // beeped and dropped them).
  static constexpr std::size_t key_capacity = KeyDecoder::buffer_keys;

 private:
  void take_input();
  void take_decoded_keys();
  void flush();

  Page& page_;
  KeyDecoder decoder_;
  KeyBuffer<key_capacity> keys_;     // nothing is allocated per key
  std::optional<PageInput> held_;  // input the ring had no room for yet
  Frame latest_{};
  std::optional<MenuView> menu_;
  Frame shown_{};
  std::optional<MenuView> shown_menu_;
  bool have_frame_ = false;
  bool have_shown_ = false;
  bool break_ = false;
  bool finished_ = false;
  std::int64_t program_ms_ = 0;  // the sum of every delay so far
};

}  // namespace gq
