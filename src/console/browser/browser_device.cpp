#include "browser_device.h"

#include <algorithm>
#include <utility>

namespace gq {

BrowserDevice::BrowserDevice(Page& page) : page_(page) {}

void BrowserDevice::present(const Frame& frame) {
  latest_ = frame;
  have_frame_ = true;
}

void BrowserDevice::menu_waits(const std::optional<MenuView>& menu) { menu_ = menu; }

std::optional<PcKey> BrowserDevice::wait_key() {
  page_.record_wait(PageWait::key);
  for (;;) {
    take_input();
    if (break_ || finished_) return std::nullopt;
    if (const std::optional<PcKey> key = keys_.pop()) return key;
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

// A delay belongs to no menu: taps during it must not pick what the last menu showed.
void BrowserDevice::wait_ms(int ms) {
  page_.record_wait(PageWait::delay);
  menu_.reset();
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
  held_.reset();
}

void BrowserDevice::finish(const Frame& frame) {
  if (finished_) return;
  present(frame);
  menu_.reset();
  flush();
  finished_ = true;
  page_.ended();
}

// Input goes through the decoder only while the ring has room, so what the page holds stays
// there (bounded too) instead of piling up here. The page hands over whole key presses, so
// nothing that follows one can belong to it: a lone ESC is Escape at once, and Escape then
// Up typed quickly stays two keys (a terminal's bytes would make that Alt+Up after the gap
// rule). Each key is stamped with the program's clock as it becomes visible to it.
void BrowserDevice::take_input() {
  if (page_.break_pressed()) break_ = true;
  take_decoded_keys();
  while (keys_.room() > 0 && !decoder_.has_key()) {
    std::optional<PageInput> input = std::move(held_);
    held_.reset();
    if (!input) input = page_.take_input();
    if (!input) break;
    std::string_view bytes = input->bytes;
    while (!bytes.empty() && keys_.room() > 0) {
      bytes.remove_prefix(decoder_.feed(bytes, input->at_ms));
      take_decoded_keys();
    }
    // What the ring had no room for waits here, and only here, until it has.
    if (!bytes.empty()) {
      held_ = PageInput{std::string(bytes), input->at_ms};
      break;
    }
    decoder_.expire(input->at_ms + KeyDecoder::escape_gap_ms);
    take_decoded_keys();
  }
}

void BrowserDevice::take_decoded_keys() {
  while (keys_.room() > 0) {
    const std::optional<PcKey> key = decoder_.pop_key();
    if (!key) return;
    keys_.push(*key);
    page_.record_key(*key, program_ms_);
  }
}

// Only a change is drawn: the page keeps what it last showed.
void BrowserDevice::flush() {
  if (!have_frame_ || finished_) return;
  if (have_shown_ && shown_ == latest_ && shown_menu_ == menu_) return;
  page_.show(latest_, menu_);
  shown_ = latest_;
  shown_menu_ = menu_;
  have_shown_ = true;
}

}  // namespace gq
