#include "key_decoder.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "key_lookup.h"
#include "protocol_keys.h"

namespace gq {
namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
constexpr std::string_view paste_start = "\033[200~";
constexpr std::string_view paste_end = "\033[201~";
// No key sequence comes near this; a longer CSI is noise and is swallowed without storing it.
constexpr std::size_t max_sequence_bytes = 32;

std::optional<PcKey> lookup(std::string_view bytes) {
  const key_lookup::Match* match = key_lookup::sequence(bytes);
  return match == nullptr ? std::nullopt : std::optional<PcKey>(match->key);
}

// ESC in front of an unmodified key's own sequence: Alt with that key, where the PC has such
// a code.
std::optional<PcKey> alt_of(std::string_view sequence) {
  const key_lookup::Match* match = key_lookup::sequence(sequence);
  return match == nullptr ? std::nullopt : match->alt;
}

// The key a classic terminal's whole sequence stands for, as the decoder reads it when it
// arrives: a single byte, a sequence of the table, or ESC and an unmodified key (Alt).
std::optional<PcKey> classic_key(std::string_view bytes) {
  if (bytes.size() == 1) return key_lookup::single_byte(static_cast<std::uint8_t>(bytes[0]));
  if (const std::optional<PcKey> key = lookup(bytes)) return key;
  if (bytes.size() > 1 && bytes[0] == '\033') return alt_of(bytes.substr(1));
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

std::size_t KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::int64_t at_ms) {
  if (bytes.empty() || !has_room()) return 0;
  expire(at_ms);
  std::size_t taken = 0;
  while (taken < bytes.size() && has_room()) {
    const std::uint8_t byte = bytes[taken++];
    // Typed text, the commonest input, straight to the queue.
    if (state_ == State::ground && byte >= 0x20 && byte < 0x7F) {
      emit(plain_key(byte));
    } else {
      step(byte);
    }
  }
  last_byte_ms_ = at_ms;
  return taken;
}

std::size_t KeyDecoder::feed(std::string_view bytes, std::int64_t at_ms) {
  return feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), at_ms);
}

void KeyDecoder::expire(std::int64_t now_ms) {
  if (!has_room()) return;
  if (state_ == State::paste) {
    if (now_ms - last_byte_ms_ >= paste_gap_ms) reset();
    return;
  }
  if (!incomplete() || now_ms - last_byte_ms_ < escape_gap_ms) return;
  // Quiet for the whole gap: what was started is taken as it stands, which for a bare
  // introducer is an Alt key (ESC itself being Escape); anything longer is a broken sequence.
  const bool bare = sequence_.size() == 2;
  switch (state_) {
    case State::escape:
      emit(keys::escape);
      break;
    case State::csi:
    case State::ss3:
    case State::string_intro:
      if (bare) emit(*lookup(sequence_));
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
  if (!has_room()) return std::nullopt;
  if (state_ == State::paste) return last_byte_ms_ + paste_gap_ms;
  if (!incomplete()) return std::nullopt;
  return last_byte_ms_ + escape_gap_ms;
}

std::optional<PcKey> KeyDecoder::pop_key() { return keys_.pop(); }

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
  alt_character_ = false;
  bytes_left_ = 0;
  code_point_ = 0;
  paste_end_matched_ = 0;
  paste_bytes_ = 0;
  string_overlong_ = false;
}

// Room is made before every step, so a key is never lost here.
void KeyDecoder::emit(PcKey key) {
  const bool kept = keys_.push(key);
  assert(kept);
  static_cast<void>(kept);
}

bool KeyDecoder::take_break() { return std::exchange(break_, false); }

void KeyDecoder::finish_sequence() {
  if (sequence_ == paste_start) {
    reset();
    state_ = State::paste;
    return;
  }
  if (cursor_reports_due_ > 0 && is_cursor_report(sequence_)) {
    --cursor_reports_due_;
    emit_reply("");
  } else if (const std::optional<PcKey> key = lookup(sequence_)) {
    emit(*key);
  } else if (is_reply_csi(sequence_)) {
    emit_reply("");
  } else if (const std::optional<protocol_keys::ClassicForm> form =
                 protocol_keys::classic_form(sequence_)) {
    // The progressive keyboard protocol's form of a key: the key its classic bytes are.
    if (form->is_break) {
      break_ = true;
    } else if (const std::optional<PcKey> classic = classic_key(form->bytes)) {
      emit(*classic);
    }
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
  } else if (const std::optional<PcKey> key = key_lookup::single_byte(byte)) {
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
      // Escape pressed twice quickly or held down (key repeat; tmux and screen hand such
      // presses over together): each ESC before another is an Escape of its own, at once.
      // Read as Alt+Escape, which no screen binds, both presses would be lost.
      emit(keys::escape);
      return true;
    default:
      break;
  }
  if (byte >= 0x80) {
    // Alt with a non-ASCII character: no PC code, so the whole character is dropped.
    begin_utf8(byte);
    if (state_ == State::utf8) alt_character_ = true;
    return true;
  }
  // ESC and a printable key within the gap is Alt with that key, as a terminal sends it; an
  // Escape and a key typed that quickly after it are rarer than Alt+key.
  sequence_ += static_cast<char>(byte);
  if (const std::optional<PcKey> key = classic_key(sequence_)) emit(*key);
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
  if (bare) emit(*lookup(sequence_));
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
  if (bare) emit(*lookup(sequence_));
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
      emit(*lookup(sequence_));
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
  if (!alt_character_) {
    if (const std::optional<std::uint8_t> character = key_lookup::cp437_of(code_point_)) {
      emit(plain_key(*character));
    }
  }
  reset();
  return true;
}

// A paste is text, not typing: the magazine has no field to paste into, and pasted control
// characters or sequences must not steer it. Everything up to the closing marker is dropped,
// however slowly it arrives, unless the paste outgrows its cap: the byte past it is typing.
bool KeyDecoder::step_paste(std::uint8_t byte) {
  if (++paste_bytes_ > paste_max_bytes) {
    reset();
    return false;
  }
  if (byte == static_cast<std::uint8_t>(paste_end[paste_end_matched_])) {
    if (++paste_end_matched_ == paste_end.size()) reset();
  } else {
    paste_end_matched_ = byte == esc ? 1 : 0;
  }
  return true;
}

}  // namespace gq
