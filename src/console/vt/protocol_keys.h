#pragma once
// Internal to the key decoder: the key forms of the progressive keyboard protocol (its
// "disambiguate escape codes" flag), each turned into the bytes the same key sends on a
// classic terminal, so that it means the same PC key there as here.
//
//   CSI code[:alternates] [; modifiers[:event]] [; text] u   Escape, Enter, Tab, Backspace,
//                                                            letters and keypad keys
//   CSI 1 ; modifiers A-D H F P-S,  CSI n ; modifiers ~     cursor, editing and function keys
//
// Modifiers are 1 + a bit field: Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16, Meta 32, Caps Lock
// 64, Num Lock 128. The lock bits say nothing about the key and are ignored; a key with Super,
// Hyper or Meta has no PC code.

#include <optional>
#include <string>
#include <string_view>

namespace gq::protocol_keys {

struct ClassicForm {
  std::string bytes;      // empty: no key (a release, or a key the PC has no code for)
  bool is_break = false;  // Ctrl+\ or Ctrl+Pause: the break a classic terminal's tty raises
};

// `sequence` is a whole CSI sequence, ESC [ to its final byte. Empty when it is not one of the
// protocol's key forms.
std::optional<ClassicForm> classic_form(std::string_view sequence);

}  // namespace gq::protocol_keys
