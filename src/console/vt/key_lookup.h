#pragma once
// Internal to the key decoder: the key table turned, at compile time, into tables that answer
// in constant time. A whole sequence is found by its hash in an open-addressed table, a single
// byte by its value, a typed character by a search over a fixed table of 128.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/pc_key.h"
#include "key_table.h"

namespace gq::key_lookup {

struct Match {
  PcKey key;
  // Alt with this key where an ESC in front makes one: only for an unmodified key the PC has
  // an Alt code for.
  std::optional<PcKey> alt;
};

// The key table's entry for exactly these bytes.
const Match* sequence(std::string_view bytes);

inline constexpr std::array<std::optional<PcKey>, 256> single_bytes = [] {
  std::array<std::optional<PcKey>, 256> table{};
  for (std::size_t byte = 0x20; byte < 0x7F; ++byte) {
    table[byte] = plain_key(static_cast<std::uint8_t>(byte));
  }
  for (const key_table::KeySequence& entry : key_table::key_sequences) {
    if (entry.bytes.size() == 1) table[static_cast<std::uint8_t>(entry.bytes[0])] = entry.key;
  }
  return table;
}();

// The key one byte makes on its own: a control key from the table or a printable character.
// Inline: every typed character asks.
inline std::optional<PcKey> single_byte(std::uint8_t byte) { return single_bytes[byte]; }

// The code page 437 byte (128-255 only) of a typed character. The glyphs the PC shows for
// control codes 1-31 and 127 are not keys: a typed or pasted arrow or note would otherwise act
// as Escape or Enter.
std::optional<std::uint8_t> cp437_of(char32_t code_point);

}  // namespace gq::key_lookup
