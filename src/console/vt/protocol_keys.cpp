#include "protocol_keys.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace gq::protocol_keys {
namespace {

constexpr int shift = 1;
constexpr int alt = 2;
constexpr int ctrl = 4;
constexpr int no_pc_code = 8 | 16 | 32;  // Super, Hyper, Meta
constexpr int locks = 64 | 128;          // Caps Lock, Num Lock

constexpr int release_event = 3;

constexpr int escape = 27;
constexpr int enter = 13;
constexpr int tab = 9;
constexpr int backspace = 127;
constexpr int space = 32;
constexpr int pause = 57362;

// One field of the parameters: its colon-separated numbers, each -1 where left empty.
using Field = std::vector<int>;

// "1;5:1" -> {{1}, {5, 1}}. Empty when a byte other than digits, ';' and ':' is present (a
// private marker such as '?' or '>': a reply, not a key) or a number is absurdly large.
std::optional<std::vector<Field>> parse_parameters(std::string_view text) {
  std::vector<Field> fields(1);
  int* number = nullptr;
  for (const char c : text) {
    if (c == ';') {
      fields.emplace_back();
      number = nullptr;
    } else if (c == ':') {
      if (fields.back().empty()) fields.back().push_back(-1);
      fields.back().push_back(-1);
      number = &fields.back().back();
    } else if (c >= '0' && c <= '9') {
      if (number == nullptr) {
        if (fields.back().empty()) fields.back().push_back(-1);
        number = &fields.back().back();
      }
      *number = (*number < 0 ? 0 : *number) * 10 + (c - '0');
      if (*number > 0x10FFFF) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return fields;
}

int value_or(const std::vector<Field>& fields, std::size_t field, std::size_t sub, int fallback) {
  if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] < 0) {
    return fallback;
  }
  return fields[field][sub];
}

// The C0 byte Ctrl makes of an ASCII key; the key itself where Ctrl leaves it alone.
char with_ctrl(char key) {
  if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 1);
  switch (key) {
    case ' ':
    case '2':
    case '@':
      return 0;
    case '3':
    case '[':
      return 27;
    case '4':
    case '\\':
      return 28;
    case '5':
    case ']':
      return 29;
    case '6':
    case '^':
    case '~':
      return 30;
    case '7':
    case '/':
    case '_':
      return 31;
    case '8':
    case '?':
      return 127;
    default:
      return key;
  }
}

// What Shift types with a key of a US keyboard; the protocol always names the unshifted key.
char with_shift(char key) {
  if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 'A');
  constexpr std::string_view plain = "`1234567890-=[]\\;',./";
  constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";
  const std::size_t at = plain.find(key);
  return at == std::string_view::npos ? key : shifted[at];
}

// Keypad keys the protocol reports by codes of their own: as the main keyboard's keys.
struct KeypadKey {
  int code;
  char text;   // a key that types a character...
  int number;  // ...or a cursor or editing key: CSI number ; modifiers final
  char final_byte;
};

constexpr std::array keypad_keys = std::to_array<KeypadKey>({
    {57399, '0', 0, 0}, {57400, '1', 0, 0}, {57401, '2', 0, 0}, {57402, '3', 0, 0},
    {57403, '4', 0, 0}, {57404, '5', 0, 0}, {57405, '6', 0, 0}, {57406, '7', 0, 0},
    {57407, '8', 0, 0}, {57408, '9', 0, 0}, {57409, '.', 0, 0}, {57410, '/', 0, 0},
    {57411, '*', 0, 0}, {57412, '-', 0, 0}, {57413, '+', 0, 0}, {57415, '=', 0, 0},
    {57416, ',', 0, 0}, {57417, 0, 1, 'D'},  // Left
    {57418, 0, 1, 'C'},                      // Right
    {57419, 0, 1, 'A'},                      // Up
    {57420, 0, 1, 'B'},                      // Down
    {57421, 0, 5, '~'},                      // Page Up
    {57422, 0, 6, '~'},                      // Page Down
    {57423, 0, 1, 'H'},                      // Home
    {57424, 0, 1, 'F'},                      // End
    {57425, 0, 2, '~'},                      // Insert
    {57426, 0, 3, '~'},                      // Delete
});

// The classic form of a cursor, editing or function key with `modifiers` (bits, no locks).
std::string classic_csi(int number, char final_byte, int modifiers) {
  std::string out = "\033[";
  if (modifiers == 0) {
    // F1-F4 without modifiers are SS3 forms on a classic terminal.
    if (final_byte >= 'P' && final_byte <= 'S') return std::string("\033O") + final_byte;
    if (final_byte == '~') out += std::to_string(number);
  } else {
    out += std::to_string(number) + ';' + std::to_string(modifiers + 1);
  }
  return out + final_byte;
}

// Enter, Escape, Backspace, Tab, Space and the keys that type an ASCII character, as a
// classic terminal sends them: ESC first for Alt, then the key with Ctrl's mapping, or
// Shift's, or as it is.
std::string classic_text_key(int code, int modifiers) {
  const std::string prefix = (modifiers & alt) != 0 ? "\033" : "";
  const bool with_ctrl_held = (modifiers & ctrl) != 0;
  switch (code) {
    case enter:
      return prefix + '\r';
    case escape:
      return prefix + '\033';
    case backspace:
      return prefix + (with_ctrl_held ? '\b' : '\177');
    case tab:
      return (modifiers & shift) != 0 && !with_ctrl_held ? prefix + "\033[Z" : prefix + '\t';
    default:
      break;
  }
  const char key = static_cast<char>(code);
  if (with_ctrl_held) return prefix + with_ctrl(key);
  return prefix + ((modifiers & shift) != 0 ? with_shift(key) : key);
}

std::optional<ClassicForm> csi_u(const std::vector<Field>& fields) {
  const int code = value_or(fields, 0, 0, -1);
  if (code < 0) return std::nullopt;
  const int modifiers = (value_or(fields, 1, 0, 1) - 1) & ~locks;
  if (modifiers < 0) return std::nullopt;
  if (value_or(fields, 1, 1, 1) == release_event || (modifiers & no_pc_code) != 0) {
    return ClassicForm{};
  }
  if (code == pause && modifiers == ctrl) return ClassicForm{"", true};
  if (code == enter || code == escape || code == backspace || code == tab ||
      (code >= space && code < 0x7F)) {
    ClassicForm form{classic_text_key(code, modifiers)};
    form.is_break = form.bytes == "\034";
    return form;
  }
  for (const KeypadKey& key : keypad_keys) {
    if (key.code != code) continue;
    return key.text != 0 ? ClassicForm{classic_text_key(key.text, modifiers)}
                         : ClassicForm{classic_csi(key.number, key.final_byte, modifiers)};
  }
  if (code == 57414) return ClassicForm{classic_text_key(enter, modifiers)};  // keypad Enter
  return ClassicForm{};
}

}  // namespace

std::optional<ClassicForm> classic_form(std::string_view sequence) {
  if (sequence.size() < 3 || sequence.substr(0, 2) != "\033[") return std::nullopt;
  const char final_byte = sequence.back();
  const std::optional<std::vector<Field>> fields =
      parse_parameters(sequence.substr(2, sequence.size() - 3));
  if (!fields) return std::nullopt;
  if (final_byte == 'u') return csi_u(*fields);
  constexpr std::string_view key_finals = "ABCDEFHPQRS~";
  if (key_finals.find(final_byte) == std::string_view::npos) return std::nullopt;
  const int modifiers = (value_or(*fields, 1, 0, 1) - 1) & ~locks;
  if (modifiers < 0 || (modifiers & no_pc_code) != 0 || fields->size() > 2) return std::nullopt;
  if (value_or(*fields, 1, 1, 1) == release_event) return ClassicForm{};
  const int number = value_or(*fields, 0, 0, 1);
  if (final_byte != '~' && number != 1) return std::nullopt;
  return ClassicForm{classic_csi(number, final_byte, modifiers)};
}

}  // namespace gq::protocol_keys
