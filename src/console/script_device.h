#pragma once
// A scripted keyboard and a recording screen, for tests: keys (each with an arrival time on a
// virtual clock that waits advance without sleeping) in, every screen the program waited on
// out.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "console_device.h"

namespace gq {

class ScriptDevice final : public ConsoleDevice {
 public:
  struct Wait {
    Frame frame;            // the screen while the program waited for this key
    std::int64_t at_ms = 0; // virtual time when the wait began
    std::optional<MenuView> menu;  // the menu that waited, if one did
  };

  ScriptDevice() = default;
  ScriptDevice(std::initializer_list<PcKey> keys) { type(keys); }

  // Keys available at once, in order.
  void type(std::initializer_list<PcKey> keys);
  void type(const std::vector<PcKey>& keys);
  void type_text(std::string_view text);
  // A key that arrives at the given virtual time (and not before).
  void type_at(std::int64_t at_ms, PcKey key);
  // Ctrl-Break, noticed when the script reaches it.
  void press_break();
  void set_seed(std::uint64_t seed) { seed_ = seed; }
  // Keeps no record of the screens waited on and the delays (final_frame() still holds the
  // last screen): for long runs that look at the program's state instead.
  void stop_recording() { recording_ = false; }

  const std::vector<Wait>& waits() const { return waits_; }
  const std::vector<int>& delays_ms() const { return delays_ms_; }
  // The screen at the moment the program ended (empty while it runs).
  const std::optional<Frame>& final_frame() const { return final_frame_; }
  const Frame& latest_frame() const { return latest_; }
  std::int64_t now_ms() const { return now_ms_; }
  std::size_t keys_left() const { return events_.size(); }

  void present(const Frame& frame) override { latest_ = frame; }
  void menu_waits(const std::optional<MenuView>& menu) override { menu_ = menu; }
  std::optional<PcKey> wait_key() override;
  bool key_waiting() override;
  void wait_ms(int ms) override;
  std::uint64_t time_seed() override { return seed_; }
  bool break_requested() override;
  void discard_keys() override { events_.clear(); }
  void finish(const Frame& frame) override { final_frame_ = frame; }

 private:
  struct Event {
    std::int64_t at_ms = 0;
    bool is_break = false;
    PcKey key{};
  };
  std::int64_t last_arrival() const;

  std::deque<Event> events_;
  std::vector<Wait> waits_;
  std::vector<int> delays_ms_;
  std::optional<Frame> final_frame_;
  Frame latest_{};
  std::optional<MenuView> menu_;
  static constexpr std::int64_t quiet_limit_ms = 10 * 60 * 1000;
  std::int64_t now_ms_ = 0;
  std::int64_t last_key_ms_ = 0;
  std::uint64_t seed_ = 1;
  bool break_seen_ = false;
  bool recording_ = true;
};

}  // namespace gq
