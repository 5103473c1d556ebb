#pragma once
// The console device for a real POSIX terminal: the keyboard in raw mode through the key
// decoder, frames through the renderer (written only when the program is about to wait),
// terminating signals as a break, and the terminal restored on every way out.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "capabilities.h"
#include "console/console_device.h"
#include "console/vt/key_decoder.h"
#include "console/vt/renderer.h"
#include "console/vt/terminal_replies.h"

namespace gq {

namespace tty {
class RawMode;
class Output;
class SignalWatch;
}  // namespace tty

// Standard input or output is not a terminal; the program says so and exits.
class NotATerminal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TerminalDevice final : public ConsoleDevice {
 public:
  // How long the first frame waits for the terminal's answers. A terminal on the same machine
  // answers in well under a millisecond; one that answers later (over a slow link) gets its
  // answers applied when they come, with a repaint.
  static constexpr std::int64_t probe_wait_ms = 5;
  // After this, a terminal that never answered is taken to answer nothing: a cursor position
  // report is a key again.
  static constexpr std::int64_t probe_patience_ms = 2000;

  // Standard input and output, asking the terminal and the process environment.
  TerminalDevice();
  // Any pair of terminal descriptors (for tests: a pseudo-terminal). Throws NotATerminal.
  TerminalDevice(int input_fd, int output_fd, TerminalOptions options);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // What the terminal said so far, and the options in use.
  const TerminalAnswers& answers() const { return answers_; }
  const TerminalOptions& options() const { return options_; }

  void present(const Frame& frame) override;
  std::optional<PcKey> wait_key() override;
  bool key_waiting() override;
  void wait_ms(int ms) override;
  std::uint64_t time_seed() override;
  bool break_requested() override;
  void discard_keys() override;
  void finish(const Frame& frame) override;

 private:
  void take_signals();
  void take_input();
  void feed_unread();
  void wait_for_input(std::optional<std::int64_t> timeout_ns);
  void read_input();
  void settle_keys();
  void flush();
  void read_size();
  bool too_small() const;
  bool stopped() const;
  std::int64_t key_now_ms() const;
  std::string leave_bytes() const;
  void publish_leave_bytes() const;
  void write_leaving(std::string_view bytes, bool signalled);
  void stop();
  void restore() noexcept;
  void take_replies();
  void decide();
  void await_answers();
  std::string settings_sequence() const;

  // Waiting for the answers to the start-up queries (until the fence or probe_patience_ms).
  bool probing_ = false;
  std::int64_t probe_started_ms_ = 0;
  int fences_due_ = 1;
  TerminalAnswers answers_;
  bool settings_shown_ = false;  // the cursor shape and palette are in the terminal
  std::string settings_restore_;  // what gives the terminal's own back
  bool keyboard_flags_pushed_ = false;  // once only, whatever else is shown again
  std::string settings_undo_;     // settings given up by a later decision, not yet given back

  int input_fd_ = -1;
  int output_fd_ = -1;
  TerminalOptions options_;
  std::unique_ptr<tty::RawMode> raw_mode_;
  std::unique_ptr<tty::Output> output_;  // output_fd_ opened again, never blocking
  std::unique_ptr<tty::SignalWatch> signals_;
  KeyDecoder decoder_;
  // One read of the terminal, held until the decoder has taken all of it.
  std::array<std::uint8_t, 4096> unread_{};
  std::size_t unread_begin_ = 0;
  std::size_t unread_end_ = 0;
  std::int64_t unread_at_ms_ = 0;  // when it was read
  Renderer renderer_;
  Frame latest_{};
  bool have_frame_ = false;
  bool have_shown_frame_ = false;
  int columns_ = 0;  // 0: the terminal does not say; it is then assumed big enough
  int rows_ = 0;
  bool notice_shown_ = false;
  bool pastes_bracketed_ = false;  // asked for since the start or the last return from a stop
  bool break_ = false;
  bool input_ended_ = false;
  bool output_lost_ = false;
  bool restored_ = false;
  std::optional<std::int64_t> last_wait_deadline_ns_;
};

// The start of every way out, before the restore of what the device set: it ends a
// synchronized update a cut-off frame left open and drops any scroll region, which homes the
// cursor, so the cursor is saved and restored around it. No line end, which on row 25 would
// scroll the last screen's top row away.
inline constexpr std::string_view close_frame = "\033[?2026l\0337\033[r\0338";

// When a wait of `ms` should end. Back-to-back waits (an animation's steps, with only drawing
// between them) are timed from the previous deadline rather than from now, so the drawing
// time does not add up over the steps; after a longer pause, or when the drawing took longer
// than a step, the wait starts afresh.
std::int64_t wait_deadline_ns(std::int64_t now_ns, std::optional<std::int64_t> previous_deadline_ns,
                              int ms);

}  // namespace gq
