#pragma once
// Terminal input bytes to PC keys. Pure: the caller says when bytes arrived and what time it
// is; the decoder says which keys those were, and whether it holds the start of a sequence
// that needs more bytes (or a quiet gap) before it means anything.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/key_buffer.h"
#include "console/pc_key.h"

namespace gq {

class KeyDecoder {
 public:
  // How long a started sequence may stay quiet before it is taken as it stands: a lone ESC
  // becomes Escape, "ESC [" becomes Alt+[. A terminal writes each key's sequence in one
  // write, so its bytes arrive together even over ssh or tmux; 40 ms is well above that
  // jitter and below the ~100 ms at which Escape starts to feel slow, and few people press
  // Escape and then another key within 40 ms. A second ESC needs no gap: each ESC before
  // another is an Escape of its own, at once. Where the terminal speaks the progressive
  // keyboard protocol, Escape is a sequence of its own and nothing waits.
  static constexpr std::int64_t escape_gap_ms = 40;

  // A bracketed paste ends at its closing marker, or when none has come after this long
  // without a byte (a terminal writes a paste in one go, so a pause this long means the marker
  // was lost), or after this many bytes: a 10 MB file pasted whole is still swallowed, a
  // stream that never ends is not taken for a paste for ever.
  static constexpr std::int64_t paste_gap_ms = 500;
  static constexpr std::size_t paste_max_bytes = std::size_t{16} << 20;

  // The keyboard buffer holds this many keys. The PC's held 15 and beeped when full; this
  // one never drops a key but stops taking bytes, so the terminal is no longer read and the
  // kernel makes the writer wait. Two dozen and more hold any burst a terminal or a
  // multiplexer writes at once (a held key's repeats, keys typed during an animation), and
  // the program works through them in well under a millisecond.
  static constexpr std::size_t buffer_keys = 32;
  // The most keys one byte or one expiry can complete: a broken sequence's key and the byte's
  // own. The decoder steps only while the buffer has room for that many.
  static constexpr std::size_t max_keys_per_step = 2;

  // Bytes that arrived at `at_ms`, as many as the keyboard buffer has room for: returns how
  // many were taken (all of them unless the buffer filled). A pending prefix that was quiet
  // for the whole gap before them is resolved first, as if expire() had been called.
  std::size_t feed(std::span<const std::uint8_t> bytes, std::int64_t at_ms);
  std::size_t feed(std::string_view bytes, std::int64_t at_ms);

  // Resolves a pending prefix if it has been quiet for the gap by `now_ms`, and ends a paste
  // that has been quiet for its own gap.
  void expire(std::int64_t now_ms);

  // True while the decoder holds an incomplete sequence ("need more bytes"). A bracketed
  // paste is not one: it waits for its closing marker, with a gap of its own.
  bool incomplete() const { return state_ != State::ground && state_ != State::paste; }
  bool in_paste() const { return state_ == State::paste; }
  // When expire() would resolve the incomplete sequence or end the paste; empty when nothing
  // is pending, or while the keyboard buffer is too full for expire() to act.
  std::optional<std::int64_t> deadline_ms() const;

  bool has_key() const { return !keys_.empty(); }
  // False while the keyboard buffer is too full to take another byte.
  bool has_room() const { return keys_.room() >= max_keys_per_step; }
  std::optional<PcKey> pop_key();
  // Forgets queued keys and any incomplete sequence.
  void clear();

  // True once after Ctrl+\ (or Ctrl+Pause) arrived as a key code of the progressive keyboard
  // protocol: the break that a classic terminal's Ctrl+\ raises as SIGQUIT in the tty.
  bool take_break();

  // Answers to queries: a complete CSI that is no key, or an OSC / DCS string with its
  // terminator, in the order they came (at most max_replies waiting, each at most
  // max_reply_bytes; longer strings are swallowed unread).
  static constexpr std::size_t max_replies = 64;
  static constexpr std::size_t max_reply_bytes = 256;
  bool has_reply() const { return !replies_.empty(); }
  std::optional<std::string> pop_reply();
  // A cursor position report "CSI row ; column R" has the form of a modified F3 key; the
  // next `count` of them are taken as reports. Only while the terminal is asked for them.
  void expect_cursor_reports(int count) { cursor_reports_due_ = count; }

 private:
  enum class State {
    ground,
    escape,          // ESC seen
    csi,             // ESC [ and parameters
    csi_overlong,    // a CSI too long to be a key: swallowed up to its final byte
    linux_function,  // ESC [ [ : one more byte (the Linux console's F1-F5)
    mouse,           // ESC [ M : three raw report bytes follow
    ss3,             // ESC O and modifier digits
    string_intro,    // ESC ] or ESC P: Alt+] / Alt+P, or the start of an OSC / DCS string
    string_body,     // inside an OSC / DCS / APC / PM string, up to BEL or ESC '\'
    string_escape,   // ESC inside a string
    utf8,            // a multi-byte UTF-8 character
    paste,           // inside a bracketed paste, up to ESC [ 2 0 1 ~
  };

  void step(std::uint8_t byte);
  bool step_ground(std::uint8_t byte);
  bool step_escape(std::uint8_t byte);
  bool step_csi(std::uint8_t byte);
  bool step_ss3(std::uint8_t byte);
  bool step_string(std::uint8_t byte);
  bool step_utf8(std::uint8_t byte);
  bool step_paste(std::uint8_t byte);
  void begin_utf8(std::uint8_t byte);
  void finish_sequence();
  void emit(PcKey key);
  void reset();

  void emit_reply(std::string_view terminator);

  KeyBuffer<buffer_keys> keys_;
  std::deque<std::string> replies_;
  int cursor_reports_due_ = 0;
  bool string_overlong_ = false;  // the string in progress is past max_reply_bytes
  State state_ = State::ground;
  std::string sequence_;        // bytes of the sequence in progress
  bool alt_character_ = false;  // ESC came before this UTF-8 character: Alt with it
  bool break_ = false;
  int bytes_left_ = 0;  // UTF-8 continuation bytes or mouse report bytes still due
  char32_t code_point_ = 0;
  std::uint8_t utf8_min_next_ = 0x80;  // bounds for the next UTF-8 byte (rejects overlong
  std::uint8_t utf8_max_next_ = 0xBF;  // forms, surrogates and values past U+10FFFF)
  std::size_t paste_end_matched_ = 0;  // bytes of the closing paste marker seen so far
  std::size_t paste_bytes_ = 0;        // bytes swallowed since the paste began
  std::int64_t last_byte_ms_ = 0;
};

}  // namespace gq
