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

// The bytes the magazine tests, by BIOS code (pc-scancodes.tsv): a plain key's character...
namespace key_byte {
inline constexpr std::uint8_t ctrl_c = 3;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t escape = 27;
}  // namespace key_byte

// ...and an extended key's scan code.
namespace scan_code {
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
}  // namespace scan_code

namespace keys {
inline constexpr PcKey enter = plain_key(key_byte::enter);
inline constexpr PcKey escape = plain_key(key_byte::escape);
inline constexpr PcKey ctrl_c = plain_key(key_byte::ctrl_c);
inline constexpr PcKey space = plain_key(32);
inline constexpr PcKey f1 = extended_key(scan_code::f1);
inline constexpr PcKey home = extended_key(scan_code::home);
inline constexpr PcKey up = extended_key(scan_code::up);
inline constexpr PcKey page_up = extended_key(scan_code::page_up);
inline constexpr PcKey left = extended_key(scan_code::left);
inline constexpr PcKey right = extended_key(scan_code::right);
inline constexpr PcKey end = extended_key(scan_code::end);
inline constexpr PcKey down = extended_key(scan_code::down);
inline constexpr PcKey page_down = extended_key(scan_code::page_down);
}  // namespace keys

}  // namespace gq
