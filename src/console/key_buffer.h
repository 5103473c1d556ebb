#pragma once
// The keyboard buffer: a fixed ring of keys, as the PC's BIOS kept one. Nothing is allocated
// as keys come and go; whoever fills it decides what to do once it is full.

#include <array>
#include <cstddef>
#include <optional>

#include "pc_key.h"

namespace gq {

template <std::size_t Capacity>
class KeyBuffer {
 public:
  static constexpr std::size_t capacity = Capacity;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::size_t room() const { return Capacity - count_; }

  // False, and the key is not kept, when the buffer is full.
  bool push(PcKey key) {
    if (count_ == Capacity) return false;
    keys_[(first_ + count_) % Capacity] = key;
    ++count_;
    return true;
  }

  std::optional<PcKey> pop() {
    if (count_ == 0) return std::nullopt;
    const PcKey key = keys_[first_];
    first_ = (first_ + 1) % Capacity;
    --count_;
    return key;
  }

  void clear() {
    first_ = 0;
    count_ = 0;
  }

 private:
  std::array<PcKey, Capacity> keys_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace gq
