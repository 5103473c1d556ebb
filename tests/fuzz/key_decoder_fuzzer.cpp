// The key decoder on any bytes: the keys must not depend on how the bytes were split into
// reads (while no quiet gap passes), every pending sequence must resolve once the gap has
// passed, and only keys the PC keyboard has may come out.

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

std::vector<PcKey> drain(KeyDecoder& decoder) {
  std::vector<PcKey> keys;
  while (const std::optional<PcKey> key = decoder.pop_key()) keys.push_back(*key);
  return keys;
}

// Resolves whatever is pending as a quiet gap would, and takes every key.
std::vector<PcKey> settle(KeyDecoder& decoder, std::vector<PcKey> keys) {
  if (const std::optional<std::int64_t> deadline = decoder.deadline_ms()) decoder.expire(*deadline);
  if (decoder.incomplete()) fail("a sequence is still pending after its deadline");
  for (const PcKey key : drain(decoder)) keys.push_back(key);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte seeds how the rest is split into reads and how far apart they arrive.
  std::uint32_t state = data[0] * 2654435761u + 1;
  const auto next_random = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  KeyDecoder whole;
  whole.feed(bytes, 0);
  const bool whole_incomplete = whole.incomplete();
  const std::vector<PcKey> at_once = drain(whole);

  // The same bytes in pieces, each arriving less than the gap after the one before.
  KeyDecoder pieces;
  std::vector<PcKey> in_pieces;
  std::int64_t now_ms = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = 1 + next_random() % 8;
    pieces.feed(bytes.subspan(at, std::min(length, bytes.size() - at)), now_ms);
    for (const PcKey key : drain(pieces)) in_pieces.push_back(key);
    at += length;
    now_ms += next_random() % KeyDecoder::escape_gap_ms;
  }
  if (in_pieces != at_once || pieces.incomplete() != whole_incomplete) fail("the keys depend on how the bytes were read");

  const std::vector<PcKey> settled_whole = settle(whole, at_once);
  if (settle(pieces, in_pieces) != settled_whole) fail("the gap resolves split bytes differently");
  if (settled_whole.size() > bytes.size()) fail("more keys than bytes");
  for (const PcKey key : settled_whole) {
    if (key.character == 0 && known_scan_codes().count(key.scan_code) == 0) fail("an unknown scan code");
  }
  return 0;
}
