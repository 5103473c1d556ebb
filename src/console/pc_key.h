#pragma once
// A key as the PC keyboard reports it: a character byte, or 0 and a scan code.

#include <cstdint>

namespace gq {

struct PcKey {
  std::uint8_t character = 0;  // 0 means an extended key
  std::uint8_t scan_code = 0;  // meaningful only for an extended key
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

constexpr PcKey plain_key(std::uint8_t character) { return PcKey{character, 0}; }
constexpr PcKey extended_key(std::uint8_t scan_code) { return PcKey{0, scan_code}; }

// The keys the magazine binds, by BIOS code (pc-scancodes.tsv).
namespace keys {
inline constexpr PcKey enter = plain_key(13);
inline constexpr PcKey escape = plain_key(27);
inline constexpr PcKey ctrl_c = plain_key(3);
inline constexpr PcKey space = plain_key(32);
inline constexpr PcKey home = extended_key(71);
inline constexpr PcKey up = extended_key(72);
inline constexpr PcKey page_up = extended_key(73);
inline constexpr PcKey left = extended_key(75);
inline constexpr PcKey right = extended_key(77);
inline constexpr PcKey end = extended_key(79);
inline constexpr PcKey down = extended_key(80);
inline constexpr PcKey page_down = extended_key(81);
inline constexpr PcKey f1 = extended_key(59);
}  // namespace keys

}  // namespace gq
