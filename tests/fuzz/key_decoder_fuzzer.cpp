// The key decoder on any bytes, arriving in bursts with quiet gaps between them, read by a
// reader that takes keys at its own pace. The keys must not depend on how a burst was split
// into reads or on the reader's pace; whatever a quiet gap should end (a prefix after the
// escape gap, a paste after its own) must be over once that gap has passed; and only keys
// the PC keyboard has may come out.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <vector>

#include "console/vt/key_decoder.h"
#include "console/vt/key_table.h"

namespace {

using gq::KeyDecoder;
using gq::PcKey;

constexpr std::int64_t escape_gap = KeyDecoder::escape_gap_ms;
constexpr std::int64_t paste_gap = KeyDecoder::paste_gap_ms;
// A burst's reads follow each other within the escape gap, and a burst lasts at most this
// long, so a gap between bursts is on the same side of both gaps however the burst is timed.
constexpr std::int64_t longest_burst_ms = 100;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

// The scan codes the decoder can know: its sequence table and the Alt variants.
const std::set<std::uint8_t>& known_scan_codes() {
  static const std::set<std::uint8_t> codes = [] {
    std::set<std::uint8_t> set;
    for (const auto& entry : gq::key_table::key_sequences) {
      if (entry.key.character == 0) set.insert(entry.key.scan_code);
    }
    for (const auto& entry : gq::key_table::alt_variants) set.insert(entry.alt.scan_code);
    return set;
  }();
  return codes;
}

void take_all(KeyDecoder& decoder, std::vector<PcKey>& keys) {
  while (const std::optional<PcKey> key = decoder.pop_key()) keys.push_back(*key);
}

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

struct Burst {
  std::span<const std::uint8_t> bytes;
  std::int64_t starts_ms = 0;  // when its first read arrives
};

// The reference reads each burst whole when its last read arrives and empties the keyboard
// buffer whenever it fills. It never calls expire(): a feed after a gap resolves what the gap
// ended, and the end settles the rest.
std::vector<PcKey> read_eagerly(const std::vector<Burst>& bursts, const std::vector<std::int64_t>& ends_ms) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    std::span<const std::uint8_t> rest = bursts[i].bytes;
    while (!rest.empty()) {
      rest = rest.subspan(decoder.feed(rest, ends_ms[i]));
      take_all(decoder, keys);
    }
  }
  if (const std::optional<std::int64_t> deadline = decoder.deadline_ms()) decoder.expire(*deadline);
  take_all(decoder, keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte seeds the reads and the reader's pace; the second, where the gaps fall.
  Random random(data[0]);
  const std::uint8_t gap_every = static_cast<std::uint8_t>(4 + data[1] % 61);
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);

  // Bursts end at random points; the gap after each is an escape gap or a paste gap.
  std::vector<Burst> bursts;
  std::vector<std::int64_t> gaps_after;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = std::min<std::size_t>(1 + random.next() % (2u * gap_every), bytes.size() - at);
    bursts.push_back({bytes.subspan(at, length), 0});
    at += length;
    const bool long_gap = random.next() % 4 == 0;
    gaps_after.push_back(long_gap ? paste_gap + random.next() % 100
                                  : escape_gap + random.next() % (paste_gap - longest_burst_ms - escape_gap));
  }

  // The device's way: each burst in reads of 1-8 bytes within the escape gap, bytes the full
  // buffer will not take held and fed again, keys taken at a random pace, and every deadline
  // met by expire() as a device's timer would.
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  std::vector<std::int64_t> ends_ms;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    std::int64_t at_ms = bursts[i].starts_ms;
    std::span<const std::uint8_t> rest = bursts[i].bytes;
    while (!rest.empty()) {
      const std::size_t length = std::min<std::size_t>(1 + random.next() % 8, rest.size());
      std::span<const std::uint8_t> read = rest.first(length);
      rest = rest.subspan(length);
      while (!read.empty()) {
        read = read.subspan(decoder.feed(read, at_ms));
        for (std::uint32_t n = random.next() % 4; n > 0; --n) {
          if (const std::optional<PcKey> key = decoder.pop_key()) keys.push_back(*key);
        }
        if (!read.empty() && !decoder.has_room()) keys.push_back(*decoder.pop_key());
      }
      const std::int64_t step = static_cast<std::int64_t>(random.next() % escape_gap);
      if (at_ms + step < bursts[i].starts_ms + longest_burst_ms && !rest.empty()) at_ms += step;
    }
    ends_ms.push_back(at_ms);
    // The quiet gap passes: a reader that keeps up lets every deadline in it fire.
    const std::int64_t next_ms = at_ms + gaps_after[i];
    take_all(decoder, keys);
    while (const std::optional<std::int64_t> deadline = decoder.deadline_ms()) {
      if (*deadline > next_ms) break;
      decoder.expire(*deadline);
      take_all(decoder, keys);
      if (decoder.deadline_ms() == deadline) fail("expire() did nothing at its own deadline");
    }
    if (decoder.incomplete()) fail("a sequence is still pending after the escape gap");
    if (gaps_after[i] >= paste_gap && decoder.in_paste()) fail("a paste is still open after the paste gap");
    if (i + 1 < bursts.size()) bursts[i + 1].starts_ms = next_ms;
  }
  if (const std::optional<std::int64_t> deadline = decoder.deadline_ms()) decoder.expire(*deadline);
  take_all(decoder, keys);
  if (decoder.deadline_ms() || decoder.incomplete() || decoder.in_paste()) fail("something is pending after its deadline");

  if (read_eagerly(bursts, ends_ms) != keys) fail("the keys depend on how the bytes were read or taken");
  if (keys.size() > 2 * bytes.size()) fail("more keys than bytes can make");
  for (const PcKey key : keys) {
    if (key.character == 0 && known_scan_codes().count(key.scan_code) == 0) fail("an unknown scan code");
  }
  return 0;
}
