#pragma once
// A ScriptDevice with two probes for what the screens at key waits cannot show: the screen
// at every delay, and a poisoned cell that tells whether anything rewrote it between waits.

#include <cstdint>
#include <optional>
#include <vector>

#include "console/script_device.h"
#include "console/text_console.h"

namespace gq::test {

class ProbeDevice final : public ConsoleDevice {
 public:
  ScriptDevice script;

  // The screen as presented when each delay began, one per delay.
  const std::vector<Frame>& delay_frames() const { return delay_frames_; }

  // After every key handed out, stores `character` into the cell: a redraw between two waits
  // replaces it, so the next wait shows the poison only if nothing drew there. A redraw that
  // puts back the same screen is told apart from no redraw at all this way.
  void poison_after_each_key(TextConsole& console, int column, int row, std::uint8_t character) {
    poisoned_ = Poison{&console, column, row, character};
  }

  void present(const Frame& frame) override {
    script.present(frame);
    latest_ = frame;
  }
  std::optional<PcKey> wait_key() override {
    std::optional<PcKey> key = script.wait_key();
    if (key && poisoned_) {
      poisoned_->console->put_cell_char(poisoned_->row, poisoned_->column, poisoned_->character);
    }
    return key;
  }
  bool key_waiting() override { return script.key_waiting(); }
  void wait_ms(int ms) override {
    delay_frames_.push_back(latest_);
    script.wait_ms(ms);
  }
  std::uint64_t time_seed() override { return script.time_seed(); }
  bool break_requested() override { return script.break_requested(); }
  void discard_keys() override { script.discard_keys(); }
  void finish(const Frame& frame) override { script.finish(frame); }

 private:
  struct Poison {
    TextConsole* console = nullptr;
    int column = 1;
    int row = 1;
    std::uint8_t character = 0;
  };
  std::optional<Poison> poisoned_;
  std::vector<Frame> delay_frames_;
  Frame latest_{};
};

}  // namespace gq::test
