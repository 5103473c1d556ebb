#pragma once
// The Page of a WebAssembly build: each call goes to page_glue.js, which hands it to the
// page's script (Module.page). Waits suspend the program through Asyncify.

#include "browser_device.h"

namespace gq {

class EmscriptenPage final : public Page {
 public:
  void show(const Frame& frame, const std::optional<MenuView>& menu) override;
  std::optional<PageInput> take_input() override;
  void wait_input(std::optional<std::int64_t> timeout_ms) override;
  void sleep_ms(int ms) override;
  std::int64_t now_ms() override;
  std::uint64_t wall_clock_ms() override;
  bool break_pressed() override;
  void drop_input() override;
  void record_wait(PageWait kind) override;
  void record_seed(std::uint64_t seed) override;
  void record_key(PcKey key, std::int64_t program_ms) override;
  void ended() override;
};

}  // namespace gq
