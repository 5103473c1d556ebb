#pragma once
// Terminal input bytes to PC keys. Pure: the caller says when bytes arrived and what time it
// is; the decoder says which keys those were, and whether it holds the start of a sequence
// that needs more bytes (or a quiet gap) before it means anything.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/pc_key.h"

namespace gq {

class KeyDecoder {
 public:
  // How long a started sequence may stay quiet before it is taken as it stands: a lone ESC
  // becomes Escape, "ESC [" becomes Alt+[. A terminal writes each key's sequence in one
  // write, so its bytes arrive together even over ssh or tmux; 40 ms is well above that
  // jitter and below the ~100 ms at which Escape starts to feel slow, and few people press
  // Escape and then another key within 40 ms.
  static constexpr std::int64_t escape_gap_ms = 40;

  // Bytes that arrived at `at_ms`. A pending prefix that was quiet for the whole gap before
  // them is resolved first, as if expire() had been called.
  void feed(std::span<const std::uint8_t> bytes, std::int64_t at_ms);
  void feed(std::string_view bytes, std::int64_t at_ms);

  // Resolves a pending prefix if it has been quiet for the gap by `now_ms`.
  void expire(std::int64_t now_ms);

  // True while the decoder holds an incomplete sequence ("need more bytes"). Inside a
  // bracketed paste it waits for the closing marker alone, with no gap to run out.
  bool incomplete() const { return state_ != State::ground && state_ != State::paste; }
  // When expire() would resolve the incomplete sequence; empty when nothing is pending.
  std::optional<std::int64_t> deadline_ms() const;

  bool has_key() const { return !keys_.empty(); }
  std::optional<PcKey> pop_key();
  // Forgets queued keys and any incomplete sequence.
  void clear();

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
  void emit_alt_of(std::string_view sequence);
  void reset();

  void emit_reply(std::string_view terminator);

  std::deque<PcKey> keys_;
  std::deque<std::string> replies_;
  int cursor_reports_due_ = 0;
  bool string_overlong_ = false;  // the string in progress is past max_reply_bytes
  State state_ = State::ground;
  std::string sequence_;  // bytes of the sequence in progress
  bool alt_ = false;      // an extra ESC came first: Alt plus the key that follows
  int bytes_left_ = 0;    // UTF-8 continuation bytes or mouse report bytes still due
  char32_t code_point_ = 0;
  std::uint8_t utf8_min_next_ = 0x80;  // bounds for the next UTF-8 byte (rejects overlong
  std::uint8_t utf8_max_next_ = 0xBF;  // forms, surrogates and values past U+10FFFF)
  std::size_t paste_end_matched_ = 0;  // bytes of the closing paste marker seen so far
  std::int64_t last_byte_ms_ = 0;
};

}  // namespace gq
