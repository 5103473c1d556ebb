#include "script_device.h"

#include <algorithm>

namespace gq {

std::int64_t ScriptDevice::last_arrival() const {
  return events_.empty() ? 0 : events_.back().at_ms;
}

void ScriptDevice::type(std::initializer_list<PcKey> keys) {
  for (const PcKey& key : keys) events_.push_back(Event{last_arrival(), false, key});
}

void ScriptDevice::type(const std::vector<PcKey>& keys) {
  for (const PcKey& key : keys) events_.push_back(Event{last_arrival(), false, key});
}

void ScriptDevice::type_text(std::string_view text) {
  for (const char c : text) {
    events_.push_back(Event{last_arrival(), false, plain_key(static_cast<std::uint8_t>(c))});
  }
}

void ScriptDevice::type_at(std::int64_t at_ms, PcKey key) {
  events_.push_back(Event{std::max(at_ms, last_arrival()), false, key});
}

void ScriptDevice::press_break() { events_.push_back(Event{last_arrival(), true, {}}); }

std::optional<PcKey> ScriptDevice::wait_key() {
  if (recording_) waits_.push_back(Wait{latest_, now_ms_, menu_});
  // The end of the script is the end of input: no key will ever come.
  if (events_.empty() || events_.front().is_break) {
    break_seen_ = true;
    return std::nullopt;
  }
  const Event event = events_.front();
  events_.pop_front();
  now_ms_ = std::max(now_ms_, event.at_ms);
  last_key_ms_ = now_ms_;
  return event.key;
}

bool ScriptDevice::key_waiting() {
  return !events_.empty() && !events_.front().is_break && events_.front().at_ms <= now_ms_;
}

void ScriptDevice::wait_ms(int ms) {
  if (recording_) delays_ms_.push_back(ms);
  now_ms_ += ms;
  // An animation waiting on a finished script would wait for ever: after a long quiet spell
  // the end of input counts as noticed, as a real keyboard's would at its next read.
  if (events_.empty() && now_ms_ - last_key_ms_ > quiet_limit_ms) break_seen_ = true;
}

bool ScriptDevice::break_requested() {
  if (!break_seen_ && !events_.empty() && events_.front().is_break &&
      events_.front().at_ms <= now_ms_) {
    break_seen_ = true;
  }
  return break_seen_;
}

}  // namespace gq
