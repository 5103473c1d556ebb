#include "browser_device.h"

#include <algorithm>

namespace gq {

RenderOptions BrowserDevice::render_options() {
  RenderOptions options;
  options.colour_mode = ColourMode::truecolor;
  options.repeat_and_erase = true;
  options.detect_scrolls = true;
  return options;
}

BrowserDevice::BrowserDevice(Page& page) : page_(page), renderer_(render_options()) {
  // The component is exactly 80 columns wide, so column 80 is its last.
  renderer_.set_terminal_size(screen_columns, screen_rows);
}

void BrowserDevice::present(const Frame& frame) {
  latest_ = frame;
  have_frame_ = true;
}

std::optional<PcKey> BrowserDevice::wait_key() {
  page_.record_wait(PageWait::key);
  for (;;) {
    take_input();
    if (break_ || finished_) return std::nullopt;
    if (!keys_.empty()) {
      const PcKey key = keys_.front();
      keys_.pop_front();
      return key;
    }
    flush();
    std::optional<std::int64_t> timeout_ms;
    if (const std::optional<std::int64_t> deadline = decoder_.deadline_ms()) {
      timeout_ms = std::max<std::int64_t>(0, *deadline - page_.now_ms());
    }
    page_.wait_input(timeout_ms);
  }
}

bool BrowserDevice::key_waiting() {
  take_input();
  return !keys_.empty();
}

void BrowserDevice::wait_ms(int ms) {
  page_.record_wait(PageWait::delay);
  flush();
  const int wait = std::max(ms, 0);
  program_ms_ += wait;
  if (!break_ && !finished_) page_.sleep_ms(wait);
}

std::uint64_t BrowserDevice::time_seed() {
  const std::uint64_t seed = page_.wall_clock_ms();
  page_.record_seed(seed);
  return seed;
}

bool BrowserDevice::break_requested() {
  if (page_.break_pressed()) break_ = true;
  return break_;
}

void BrowserDevice::discard_keys() {
  page_.drop_input();
  decoder_.clear();
  keys_.clear();
}

void BrowserDevice::finish(const Frame& frame) {
  if (finished_) return;
  present(frame);
  flush();
  finished_ = true;
  page_.ended();
}

// Everything that arrived goes through the decoder; a sequence quiet for the gap is taken as
// it stands. Each key is stamped with the program's clock as it becomes visible to it.
void BrowserDevice::take_input() {
  if (page_.break_pressed()) break_ = true;
  while (std::optional<PageInput> input = page_.take_input()) {
    std::string_view bytes = input->bytes;
    while (!bytes.empty()) {
      bytes.remove_prefix(decoder_.feed(bytes, input->at_ms));
      take_decoded_keys();
    }
  }
  decoder_.expire(page_.now_ms());
  take_decoded_keys();
}

void BrowserDevice::take_decoded_keys() {
  while (std::optional<PcKey> key = decoder_.pop_key()) {
    keys_.push_back(*key);
    page_.record_key(*key, program_ms_);
  }
}

void BrowserDevice::flush() {
  if (!have_frame_ || finished_) return;
  std::string out;
  renderer_.render(latest_, out);
  if (!out.empty()) page_.write(out);
}

}  // namespace gq
