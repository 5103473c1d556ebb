#include "key_decoder.h"

#include <algorithm>

#include "console/cp437.h"
#include "key_table.h"

namespace gq {
namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
constexpr std::string_view paste_start = "\033[200~";
constexpr std::string_view paste_end = "\033[201~";
// No key sequence comes near this; a longer CSI is noise and is swallowed without storing it.
constexpr std::size_t max_sequence_bytes = 32;

const key_table::KeySequence* find(std::string_view bytes) {
  for (const key_table::KeySequence& entry : key_table::key_sequences) {
    if (entry.bytes == bytes) return &entry;
  }
  return nullptr;
}

std::optional<PcKey> lookup(std::string_view bytes) {
  const key_table::KeySequence* entry = find(bytes);
  return entry == nullptr ? std::nullopt : std::optional<PcKey>(entry->key);
}

// The key one byte makes on its own: a control key from the table or a printable character.
std::optional<PcKey> single_byte_key(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return plain_key(byte);
  const char c = static_cast<char>(byte);
  return lookup(std::string_view(&c, 1));
}

std::optional<PcKey> alt_variant(PcKey key) {
  for (const key_table::AltVariant& entry : key_table::alt_variants) {
    if (entry.base == key) return entry.alt;
  }
  return std::nullopt;
}

// 128-255 only. The glyphs the PC shows for control codes 1-31 and 127 are not keys: a typed
// or pasted arrow or note would otherwise act as Escape or Enter.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
  for (std::size_t i = 128; i < cp437_to_unicode.size(); ++i) {
    if (cp437_to_unicode[i] == code_point) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

bool is_final_byte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// "ESC [ digits ; digits R"
bool is_cursor_report(std::string_view sequence) {
  if (sequence.size() < 6 || !sequence.ends_with('R')) return false;
  const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  const std::size_t semicolon = parameters.find(';');
  return semicolon != std::string_view::npos && semicolon > 0 && semicolon + 1 < parameters.size() &&
         std::all_of(parameters.begin(), parameters.end(),
                     [](char c) { return c == ';' || (c >= '0' && c <= '9'); }) &&
         parameters.find(';', semicolon + 1) == std::string_view::npos;
}

// Answers start with a private marker no key sequence uses ("ESC [ ?", "ESC [ >") and may be
// longer than any key (xterm lists a dozen device attributes).
bool is_reply_csi(std::string_view sequence) {
  return sequence.size() > 2 && (sequence[2] == '?' || sequence[2] == '>');
}
bool is_parameter_or_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::int64_t at_ms) {
  if (bytes.empty()) return;
  expire(at_ms);
  for (const std::uint8_t byte : bytes) step(byte);
  last_byte_ms_ = at_ms;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t at_ms) {
  feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), at_ms);
}

void KeyDecoder::expire(std::int64_t now_ms) {
  if (!incomplete() || now_ms - last_byte_ms_ < escape_gap_ms) return;
  // Quiet for the whole gap: what was started is taken as it stands, which for a bare
  // introducer is an Alt key (ESC itself being Escape); anything longer is a broken sequence.
  const bool bare = sequence_.size() == 2;
  switch (state_) {
    case State::escape:
      emit(alt_ ? extended_key(1) : keys::escape);
      break;
    case State::csi:
    case State::ss3:
    case State::string_intro:
      if (bare && !alt_) emit(*lookup(sequence_));
      break;
    case State::string_escape:
      emit_reply("\033\\");  // a string that ended with a lone ESC
      break;
    default:
      break;
  }
  reset();
}

std::optional<std::int64_t> KeyDecoder::deadline_ms() const {
  if (!incomplete()) return std::nullopt;
  return last_byte_ms_ + escape_gap_ms;
}

std::optional<PcKey> KeyDecoder::pop_key() {
  if (keys_.empty()) return std::nullopt;
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::clear() {
  keys_.clear();
  reset();
}

std::optional<std::string> KeyDecoder::pop_reply() {
  if (replies_.empty()) return std::nullopt;
  std::string reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

void KeyDecoder::emit_reply(std::string_view terminator) {
  if (!string_overlong_ && replies_.size() < max_replies) {
    replies_.push_back(sequence_);
    replies_.back() += terminator;
  }
}

void KeyDecoder::reset() {
  state_ = State::ground;
  sequence_.clear();
  alt_ = false;
  bytes_left_ = 0;
  code_point_ = 0;
  paste_end_matched_ = 0;
  string_overlong_ = false;
}

void KeyDecoder::emit(PcKey key) { keys_.push_back(key); }

// ESC in front of an unmodified key's own sequence: Alt with that key, where the PC has
// such a code.
void KeyDecoder::emit_alt_of(std::string_view sequence) {
  const key_table::KeySequence* entry = find(sequence);
  if (entry == nullptr || entry->with_modifier) return;
  if (const std::optional<PcKey> alt = alt_variant(entry->key)) emit(*alt);
}

void KeyDecoder::finish_sequence() {
  if (!alt_ && sequence_ == paste_start) {
    reset();
    state_ = State::paste;
    return;
  }
  if (alt_) {
    emit_alt_of(sequence_);
  } else if (cursor_reports_due_ > 0 && is_cursor_report(sequence_)) {
    --cursor_reports_due_;
    emit_reply("");
  } else if (const std::optional<PcKey> key = lookup(sequence_)) {
    emit(*key);
  } else if (sequence_.starts_with("\033[")) {
    emit_reply("");
  }
  reset();
}

// A state that cannot use a byte resets and hands it back, so it starts afresh in ground.
void KeyDecoder::step(std::uint8_t byte) {
  for (;;) {
    bool used = true;
    switch (state_) {
      case State::ground:
        used = step_ground(byte);
        break;
      case State::escape:
        used = step_escape(byte);
        break;
      case State::csi:
      case State::csi_overlong:
      case State::linux_function:
      case State::mouse:
        used = step_csi(byte);
        break;
      case State::ss3:
        used = step_ss3(byte);
        break;
      case State::string_intro:
      case State::string_body:
      case State::string_escape:
        used = step_string(byte);
        break;
      case State::utf8:
        used = step_utf8(byte);
        break;
      case State::paste:
        used = step_paste(byte);
        break;
    }
    if (used) return;
  }
}

bool KeyDecoder::step_ground(std::uint8_t byte) {
  if (byte == esc) {
    state_ = State::escape;
    sequence_.assign(1, static_cast<char>(esc));
  } else if (byte >= 0x80) {
    begin_utf8(byte);
  } else if (const std::optional<PcKey> key = single_byte_key(byte)) {
    emit(*key);
  }
  return true;
}

bool KeyDecoder::step_escape(std::uint8_t byte) {
  switch (byte) {
    case '[':
      state_ = State::csi;
      sequence_ += '[';
      return true;
    case 'O':
      state_ = State::ss3;
      sequence_ += 'O';
      return true;
    case ']':
    case 'P':
      state_ = State::string_intro;
      sequence_ += static_cast<char>(byte);
      return true;
    case '_':
    case '^':
      // APC and PM strings; the PC has no Alt code for these characters to confuse them with.
      state_ = State::string_body;
      sequence_ += static_cast<char>(byte);
      return true;
    case esc:
      if (alt_) {
        // ESC ESC ESC: the first two were Alt+Escape, the third starts anew.
        emit(extended_key(1));
        reset();
        return false;
      }
      alt_ = true;
      return true;
    default:
      break;
  }
  if (byte >= 0x80) {
    // Alt with a non-ASCII character: no PC code, so the whole character is dropped.
    begin_utf8(byte);
    if (state_ == State::utf8) alt_ = true;
    return true;
  }
  if (!alt_) {
    sequence_ += static_cast<char>(byte);
    if (const std::optional<PcKey> key = lookup(sequence_)) {
      emit(*key);
    } else {
      emit_alt_of(sequence_.substr(1));  // ESC plus a key the table has only on its own
    }
  }
  // With alt_ set this was ESC plus an Alt key already: no PC code, dropped.
  reset();
  return true;
}

bool KeyDecoder::step_csi(std::uint8_t byte) {
  const bool bare = sequence_.size() == 2;
  switch (state_) {
    case State::csi_overlong:
      if (is_parameter_or_intermediate(byte)) return true;
      reset();
      return is_final_byte(byte);
    case State::linux_function:
      if (byte >= 0x20 && byte < 0x7F) {
        sequence_ += static_cast<char>(byte);
        finish_sequence();
        return true;
      }
      reset();
      return false;
    case State::mouse:
      // X10 mouse report: three raw bytes, any value from 32 up. An ESC means it was cut short.
      if (byte == esc) {
        reset();
        return false;
      }
      if (--bytes_left_ == 0) reset();
      return true;
    default:
      break;
  }
  if (bare && byte == '[') {
    state_ = State::linux_function;
    sequence_ += '[';
    return true;
  }
  if (bare && byte == 'M') {
    state_ = State::mouse;
    bytes_left_ = 3;
    return true;
  }
  if (is_parameter_or_intermediate(byte)) {
    sequence_ += static_cast<char>(byte);
    // rxvt ends its Shift forms with '$', which is otherwise an intermediate byte.
    if (byte == '$' && lookup(sequence_)) {
      finish_sequence();
    } else if (sequence_.size() > (is_reply_csi(sequence_) ? max_reply_bytes : max_sequence_bytes)) {
      state_ = State::csi_overlong;
    }
    return true;
  }
  if (is_final_byte(byte)) {
    sequence_ += static_cast<char>(byte);
    finish_sequence();
    return true;
  }
  // A byte that cannot continue a CSI: "ESC [" alone was Alt+[, anything longer is broken.
  if (bare && !alt_) emit(*lookup(sequence_));
  reset();
  return false;
}

bool KeyDecoder::step_ss3(std::uint8_t byte) {
  const bool bare = sequence_.size() == 2;
  if (is_final_byte(byte)) {
    sequence_ += static_cast<char>(byte);
    finish_sequence();
    return true;
  }
  // Modifier digits ("ESC O 5 P"); after the first digit any parameter byte belongs to it.
  if ((byte >= '0' && byte <= '9') || (!bare && byte >= 0x30 && byte <= 0x3F)) {
    sequence_ += static_cast<char>(byte);
    if (sequence_.size() > max_sequence_bytes) state_ = State::csi_overlong;
    return true;
  }
  if (bare && !alt_) emit(*lookup(sequence_));
  reset();
  return false;
}

// OSC and DCS strings are replies to queries (colours, versions, capabilities), never keys.
// Their first byte tells them from Alt+] and Alt+P: a digit for OSC, a parameter byte or one
// of "!"-"/" for DCS.
bool KeyDecoder::step_string(std::uint8_t byte) {
  switch (state_) {
    case State::string_intro: {
      const bool osc = sequence_[1] == ']';
      const bool opens = osc ? (byte >= '0' && byte <= '9') : (byte >= 0x21 && byte <= 0x3F);
      if (opens) {
        state_ = State::string_body;
        sequence_ += static_cast<char>(byte);
        return true;
      }
      if (!alt_) emit(*lookup(sequence_));
      reset();
      return false;
    }
    case State::string_body:
      if (byte == bel) {
        emit_reply("\a");
        reset();
      } else if (byte == esc) {
        state_ = State::string_escape;
      } else if (sequence_.size() < max_reply_bytes) {
        sequence_ += static_cast<char>(byte);
      } else {
        string_overlong_ = true;
      }
      return true;
    default:  // string_escape
      if (byte == '\\') {  // ST: the string is over
        emit_reply("\033\\");
        reset();
        return true;
      }
      // Any other ESC ends the string too (rxvt ends its answers with a lone ESC). Another
      // ESC then starts a sequence of its own; anything else continues this ESC's.
      emit_reply("\033\\");
      reset();
      if (byte == esc) return false;
      state_ = State::escape;
      sequence_.assign(1, static_cast<char>(esc));
      return false;
  }
}

void KeyDecoder::begin_utf8(std::uint8_t byte) {
  state_ = State::utf8;
  utf8_min_next_ = 0x80;
  utf8_max_next_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    bytes_left_ = 1;
    code_point_ = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    bytes_left_ = 2;
    code_point_ = byte & 0x0Fu;
    if (byte == 0xE0) utf8_min_next_ = 0xA0;  // overlong
    if (byte == 0xED) utf8_max_next_ = 0x9F;  // surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    bytes_left_ = 3;
    code_point_ = byte & 0x07u;
    if (byte == 0xF0) utf8_min_next_ = 0x90;  // overlong
    if (byte == 0xF4) utf8_max_next_ = 0x8F;  // past U+10FFFF
  } else {
    reset();  // a stray continuation byte or a byte UTF-8 never uses
  }
}

bool KeyDecoder::step_utf8(std::uint8_t byte) {
  if (byte < utf8_min_next_ || byte > utf8_max_next_) {
    reset();  // the broken character is dropped; this byte starts afresh
    return false;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
  utf8_min_next_ = 0x80;
  utf8_max_next_ = 0xBF;
  if (--bytes_left_ > 0) return true;
  if (!alt_) {
    if (const std::optional<std::uint8_t> character = cp437_from_unicode(code_point_)) {
      emit(plain_key(*character));
    }
  }
  reset();
  return true;
}

// A paste is text, not typing: the magazine has no field to paste into, and pasted control
// characters or sequences must not steer it. Everything up to the closing marker is dropped,
// however long it takes to arrive.
bool KeyDecoder::step_paste(std::uint8_t byte) {
  if (byte == static_cast<std::uint8_t>(paste_end[paste_end_matched_])) {
    if (++paste_end_matched_ == paste_end.size()) reset();
  } else {
    paste_end_matched_ = byte == esc ? 1 : 0;
  }
  return true;
}

}  // namespace gq
