/*
 * Turns the key table into a hash index at compile time and answers lookups from it without
 * allocating. A sequence's hash picks a slot, the slot gives a table index, and that index selects
 * both the bytes to compare and the ready-made result. Typed characters take a separate path, a
 * binary search over pairs sorted by code point.
 */
#include "key_lookup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "console/cp437.h"
#include "key_table.h"

namespace gq::key_lookup {
namespace {

constexpr std::uint32_t hash_of(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

constexpr std::optional<PcKey> alt_variant(PcKey key) {
  for (const key_table::AltVariant& entry : key_table::alt_variants) {
    if (entry.base == key) return entry.alt;
  }
  return std::nullopt;
}

constexpr std::size_t entry_count = key_table::key_sequences.size();

constexpr std::array<Match, entry_count> matches = [] {
  std::array<Match, entry_count> table{};
  for (std::size_t i = 0; i < entry_count; ++i) {
    const key_table::KeySequence& entry = key_table::key_sequences[i];
    // Shift+Up and Up share extended_key(72), so without the flag Shift+Up would also gain Alt+Up,
    // extended_key(152).
    table[i] = {entry.key, entry.with_modifier ? std::nullopt : alt_variant(entry.key)};
  }
  return table;
}();

// Three slots or more per entry keep probe runs short; a slot holds an entry's index plus one.
constexpr std::size_t slot_count = 1024;
// The mask replaces a modulo only for a power of two, and the spare slots guarantee that every
// probe run ends.
static_assert(slot_count >= 3 * entry_count && (slot_count & (slot_count - 1)) == 0);

constexpr std::array<std::uint16_t, slot_count> slots = [] {
  std::array<std::uint16_t, slot_count> table{};
  for (std::size_t i = 0; i < entry_count; ++i) {
    const std::string_view bytes = key_table::key_sequences[i].bytes;
    std::size_t at = hash_of(bytes) & (slot_count - 1);
    while (table[at] != 0) {
      // Not a constant expression, so a sequence listed twice stops the build.
      if (key_table::key_sequences[table[at] - 1u].bytes == bytes) throw "duplicate key sequence";
      at = (at + 1) & (slot_count - 1);
    }
    // Zero marks a free slot, so entry 0 is stored as 1.
    table[at] = static_cast<std::uint16_t>(i + 1);
  }
  return table;
}();

// Code page 437's upper half by code point, for a binary search of seven steps.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 128> upper_half = [] {
  std::array<std::pair<char32_t, std::uint8_t>, 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {cp437_to_unicode[128 + i], static_cast<std::uint8_t>(128 + i)};
  }
  std::sort(table.begin(), table.end());
  return table;
}();

}  // namespace

const Match* sequence(std::string_view bytes) {
  std::size_t at = hash_of(bytes) & (slot_count - 1);
  // Probing must hash and step exactly as the build did; a free slot then proves the sequence
  // absent.
  while (const std::uint16_t slot = slots[at]) {
    if (key_table::key_sequences[slot - 1u].bytes == bytes) return &matches[slot - 1u];
    at = (at + 1) & (slot_count - 1);
  }
  return nullptr;
}

std::optional<std::uint8_t> cp437_of(char32_t code_point) {
  const auto found = std::lower_bound(
      upper_half.begin(), upper_half.end(), code_point,
      [](const std::pair<char32_t, std::uint8_t>& entry, char32_t c) { return entry.first < c; });
  // The search yields the first entry not below the code point, so a miss can land on a larger
  // neighbour.
  if (found == upper_half.end() || found->first != code_point) return std::nullopt;
  return found->second;
}

}  // namespace gq::key_lookup
