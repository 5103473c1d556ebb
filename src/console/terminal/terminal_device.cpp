#include "terminal_device.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "console/vt/terminal_settings.h"
#include "tty.h"

namespace gq {
namespace {

constexpr std::int64_t ns_per_ms = 1'000'000;

// On the way out (and into a stop) the terminal gets a bounded time to take the last frame
// and the restore: it may take no byte for `exit_stall_ns`, and all of it may last
// `exit_limit_ns`, or only `signal_exit_ns` once a terminating signal asked to end. A terminal
// that is still behind then loses what it has not read, and gets the restore alone.
constexpr std::int64_t exit_stall_ns = 100 * ns_per_ms;
constexpr std::int64_t exit_limit_ns = 1000 * ns_per_ms;
constexpr std::int64_t signal_exit_ns = 20 * ns_per_ms;

// CAN: ends a sequence that a write cut off part-way left open in the terminal.
constexpr std::string_view cancel_sequence = "\x18";
// Where a stopped program leaves the cursor, so the shell's lines come below the picture.
constexpr std::string_view cursor_to_last_row = "\033[25;1H";

}  // namespace

namespace {

TerminalOptions probing_options() {
  TerminalOptions options = terminal_options_for(TerminalEnvironment::of_process());
  options.probe = true;
  return options;
}

}  // namespace

TerminalDevice::TerminalDevice() : TerminalDevice(STDIN_FILENO, STDOUT_FILENO, probing_options()) {}

TerminalDevice::TerminalDevice(int input_fd, int output_fd, TerminalOptions options)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      options_(std::move(options)),
      renderer_(options_.render) {
  if (isatty(input_fd_) == 0 || isatty(output_fd_) == 0) {
    throw NotATerminal("Glimmerquarter must be started in a terminal (standard input and output).");
  }
  raw_mode_ = std::make_unique<tty::RawMode>(input_fd_);
  output_ = std::make_unique<tty::Output>(output_fd_);
  signals_ = std::make_unique<tty::SignalWatch>(input_fd_, raw_mode_->original(), output_->fd());
  publish_leave_bytes();
  // Raw mode on the input clears the newline translation only where the output is the same
  // terminal; elsewhere an LF would also return the cursor to column 1.
  if (options_.render.line_feed_moves_down && tty::translates_newlines(output_fd_)) {
    options_.render.line_feed_moves_down = false;
    renderer_ = Renderer(options_.render);
  }
  read_size();
  if (options_.probe) {
    const ProbeRequest request = probe_request_for(options_.environment, options_.forced_charset);
    const tty::WriteResult sent =
        tty::write_all(output_->fd(), probe_queries(request), signals_->wake_fd(),
                       [this] { return signals_->break_pending(); }, std::nullopt);
    if (sent.end == tty::WriteEnd::done) {
      probing_ = true;
      fences_due_ = fences_asked(request);
      probe_started_ms_ = tty::monotonic_ns() / ns_per_ms;
      decoder_.expect_cursor_reports(request.glyph_width ? 1 : 0);
    } else if (sent.end == tty::WriteEnd::lost) {
      output_lost_ = true;
    }
  }
  // Until answers say otherwise, the options as given (decided from the environment).
  decide();
}

TerminalDevice::~TerminalDevice() { restore(); }

void TerminalDevice::present(const Frame& frame) {
  latest_ = frame;
  have_frame_ = true;
}

std::optional<PcKey> TerminalDevice::wait_key() {
  for (;;) {
    take_signals();
    if (break_ || restored_) return std::nullopt;
    take_input();  // whatever has arrived already
    // While the notice stands the reader cannot see what keys would do: they wait.
    if (!too_small()) {
      if (const std::optional<PcKey> key = decoder_.pop_key()) return key;
    }
    if (input_ended_) return std::nullopt;
    flush();
    std::optional<std::int64_t> timeout_ns;
    const bool holding = unread_begin_ != unread_end_;
    if (const std::optional<std::int64_t> deadline = decoder_.deadline_ms(); deadline && !holding) {
      timeout_ns = std::max<std::int64_t>(0, *deadline - key_now_ms()) * ns_per_ms;
    }
    wait_for_input(timeout_ns);
  }
}

bool TerminalDevice::key_waiting() {
  if (restored_) return false;
  take_signals();
  take_input();
  return decoder_.has_key();
}

// Keys typed meanwhile are read into the decoder and stay queued. A resize repaints at once;
// a break ends the wait early, since the program ends at its next read or write anyway.
std::int64_t wait_deadline_ns(std::int64_t now_ns, std::optional<std::int64_t> previous_deadline_ns,
                              int ms) {
  const std::int64_t step_ns = static_cast<std::int64_t>(std::max(ms, 0)) * ns_per_ms;
  if (previous_deadline_ns && now_ns >= *previous_deadline_ns &&
      *previous_deadline_ns + step_ns > now_ns) {
    return *previous_deadline_ns + step_ns;
  }
  return now_ns + step_ns;
}

void TerminalDevice::wait_ms(int ms) {
  const std::int64_t deadline_ns =
      wait_deadline_ns(tty::monotonic_ns(), last_wait_deadline_ns_, ms);
  last_wait_deadline_ns_ = deadline_ns;
  for (;;) {
    take_signals();
    if (stopped()) return;
    flush();
    const std::int64_t left_ns = deadline_ns - tty::monotonic_ns();
    if (left_ns <= 0) return;
    wait_for_input(left_ns);
  }
}

std::uint64_t TerminalDevice::time_seed() {
  return static_cast<std::uint64_t>(tty::realtime_ns()) ^
         (static_cast<std::uint64_t>(getpid()) << 40);
}

bool TerminalDevice::break_requested() {
  return break_ || input_ended_ || (signals_ != nullptr && signals_->break_pending());
}

void TerminalDevice::discard_keys() {
  tcflush(input_fd_, TCIFLUSH);
  unread_begin_ = unread_end_ = 0;
  decoder_.clear();
}

void TerminalDevice::finish(const Frame& frame) {
  present(frame);
  restore();
}

void TerminalDevice::take_signals() {
  if (signals_ == nullptr) return;
  signals_->drain();
  if (signals_->take_break()) break_ = true;
  if (signals_->take_stop() && !break_) stop();
  if (signals_->take_continue()) {
    raw_mode_->reapply();
    renderer_.invalidate();
    notice_shown_ = false;
    pastes_bracketed_ = false;
    settings_shown_ = false;  // given back while stopped
    keyboard_flags_pushed_ = false;
    publish_leave_bytes();
  }
  if (signals_->take_resize()) {
    read_size();
    renderer_.invalidate();
    notice_shown_ = false;
  }
}

// Held bytes go to the decoder as far as the keyboard buffer has room; once they are all
// taken, whatever the terminal has sent since is read.
void TerminalDevice::take_input() {
  feed_unread();
  if (unread_begin_ == unread_end_) wait_for_input(0);
  settle_keys();
}

void TerminalDevice::feed_unread() {
  const std::span<const std::uint8_t> held(unread_.data() + unread_begin_, unread_end_ - unread_begin_);
  unread_begin_ += decoder_.feed(held, unread_at_ms_);
  // Ctrl+\ as a key code, where the keyboard protocol keeps it from the tty's SIGQUIT.
  if (decoder_.take_break()) break_ = true;
  take_replies();
}

// One poll for input or a signal, up to `timeout_ns` (for ever when empty), and one read.
// While bytes are held the terminal is not read at all: its buffer fills and the kernel
// makes the writer wait, which is all the flow control a keyboard needs.
void TerminalDevice::wait_for_input(std::optional<std::int64_t> timeout_ns) {
  if (restored_) return;
  // A write may have drained the wake-up of a signal that is still to be taken.
  if (signals_->pending()) timeout_ns = 0;
  std::array<pollfd, 2> fds{{{signals_->wake_fd(), POLLIN, 0}, {input_fd_, POLLIN, 0}}};
  const nfds_t count = input_ended_ || unread_begin_ != unread_end_ ? 1 : 2;
  timespec timeout{};
  if (timeout_ns) {
    timeout.tv_sec = static_cast<time_t>(*timeout_ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(*timeout_ns % 1'000'000'000);
  }
  if (ppoll(fds.data(), count, timeout_ns ? &timeout : nullptr, nullptr) <= 0) return;
  if (count == 2 && fds[1].revents != 0) read_input();
  if (fds[0].revents != 0) take_signals();
}

void TerminalDevice::read_input() {
  const ssize_t got = read(input_fd_, unread_.data(), unread_.size());
  if (got > 0) {
    unread_begin_ = 0;
    unread_end_ = static_cast<std::size_t>(got);
    unread_at_ms_ = key_now_ms();
    feed_unread();
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // End of input, or EIO once the terminal hung up: no key will ever come.
    input_ended_ = true;
  }
}

// A sequence quiet for the gap is taken as it stands; after the end of input nothing can
// complete it. Held bytes are not quiet: they arrived and wait only for room.
void TerminalDevice::settle_keys() {
  if (unread_begin_ != unread_end_) return;
  if (input_ended_) {
    if (const std::optional<std::int64_t> deadline = decoder_.deadline_ms())
      decoder_.expire(*deadline);
  } else {
    decoder_.expire(key_now_ms());
  }
  take_replies();  // an answer that ended with a lone ESC ends at the gap
}

// Answers are read whenever they come; the fence ends the probe and the options are decided
// again with everything the terminal said.
void TerminalDevice::take_replies() {
  while (const std::optional<std::string> reply = decoder_.pop_reply()) read_reply(*reply, answers_);
  if (!probing_) return;
  if (answers_.fences >= fences_due_ ||
      tty::monotonic_ns() / ns_per_ms - probe_started_ms_ >= probe_patience_ms) {
    probing_ = false;
    decoder_.expect_cursor_reports(0);
    decide();
  }
}

// Options from the evidence so far. A change of what the terminal is sent repaints the screen.
void TerminalDevice::decide() {
  if (options_.probe) {
    TerminalOptions decided = terminal_options_for(options_.environment, answers_,
                                                   options_.forced_colours, options_.forced_charset);
    decided.key_clock_ms = options_.key_clock_ms;
    decided.probe = true;
    decided.render.line_feed_moves_down = options_.render.line_feed_moves_down;
    const bool render_changed =
        decided.render != options_.render || decided.charset != options_.charset;
    const bool settings_changed = decided.pc_cursor != options_.pc_cursor ||
                                  decided.vga_palette != options_.vga_palette ||
                                  decided.through_screen != options_.through_screen;
    options_ = std::move(decided);
    if (render_changed) {
      renderer_ = Renderer(options_.render);
      read_size();
    }
    if (settings_changed && settings_shown_) {
      // What was set goes back before the new settings go out.
      settings_undo_ += settings_restore_;
      settings_shown_ = false;
    }
  }
  settings_restore_.clear();
  if (options_.vga_palette) settings_restore_ += palette_restore(answers_, options_.through_screen);
  if (options_.pc_cursor) {
    const std::string shape = cursor_shape_restore(answers_);
    settings_restore_ += options_.through_screen ? through_screen(shape) : shape;
  }
  publish_leave_bytes();
}

std::string TerminalDevice::settings_sequence() const {
  std::string out;
  if (options_.vga_palette) out += vga_palette_set(options_.through_screen);
  if (options_.pc_cursor) {
    out += options_.through_screen ? through_screen(pc_cursor_shape) : std::string(pc_cursor_shape);
  }
  return out;
}

// The first frame waits a few milliseconds for the answers; keys typed meanwhile stay queued.
void TerminalDevice::await_answers() {
  const std::int64_t deadline_ns = (probe_started_ms_ + probe_wait_ms) * ns_per_ms;
  while (probing_ && !restored_ && !input_ended_) {
    const std::int64_t left_ns = deadline_ns - tty::monotonic_ns();
    if (left_ns <= 0) return;
    wait_for_input(left_ns);
  }
}

// Writes the latest frame (or the size notice) if the terminal does not show it yet. A
// break or a stop cuts the write short: what the terminal shows is then unknown, and the
// next frame is drawn whole.
void TerminalDevice::flush() {
  if (restored_ || output_lost_) return;
  if (probing_ && !have_shown_frame_) await_answers();
  std::string out;
  if (!settings_shown_ || (options_.keyboard_protocol && !keyboard_flags_pushed_)) {
    if (!settings_shown_) {
      out += settings_undo_;
      settings_undo_.clear();
      out += settings_sequence();
    }
    settings_shown_ = true;
    if (options_.keyboard_protocol && !keyboard_flags_pushed_) {
      out += keyboard_flags_push;
      keyboard_flags_pushed_ = true;
    }
    publish_leave_bytes();
  }
  if (too_small()) {
    if (!notice_shown_) {
      out = render_size_notice(columns_, rows_);
      notice_shown_ = true;
      renderer_.invalidate();
    }
  } else if (have_frame_) {
    renderer_.render(latest_, out);
    have_shown_frame_ = true;
  }
  // A shell turns bracketed paste off for the jobs it runs, so it is asked for again after
  // every stop.
  if (!pastes_bracketed_) {
    out.insert(0, bracket_pastes);
    pastes_bracketed_ = true;
  }
  if (out.empty()) return;
  if (options_.charset != Charset::utf8) out = transcode(out, options_.charset);
  // Built by appending: g++ 12 takes an insert at the front for an overlapping copy
  // (-Wrestrict) and would stop a Release build with warnings as errors.
  if (tty::output_cut()) out = std::string(cancel_sequence).append(out);
  const tty::WriteResult result = tty::write_all(
      output_->fd(), out, signals_->wake_fd(),
      [this] { return signals_->break_pending() || signals_->stop_pending(); }, std::nullopt);
  if (result.end == tty::WriteEnd::lost) {
    output_lost_ = true;
  } else if (result.end != tty::WriteEnd::done) {
    renderer_.invalidate();
    notice_shown_ = false;
    pastes_bracketed_ = false;
  }
}

void TerminalDevice::read_size() {
  const std::optional<tty::WindowSize> size = tty::window_size(output_fd_);
  columns_ = size ? size->columns : 0;
  rows_ = size ? size->rows : 0;
  renderer_.set_terminal_size(columns_, rows_);
}

bool TerminalDevice::too_small() const {
  return columns_ > 0 && rows_ > 0 && (columns_ < screen_columns || rows_ < screen_rows);
}

bool TerminalDevice::stopped() const { return break_ || input_ended_ || restored_; }

std::int64_t TerminalDevice::key_now_ms() const {
  return options_.key_clock_ms ? options_.key_clock_ms() : tty::monotonic_ns() / ns_per_ms;
}

// Everything the device changed in the terminal, given back whatever state a cut-off frame
// left it in. The one restore path: every exit, every stop and the signal handlers write it.
std::string TerminalDevice::leave_bytes() const {
  std::string out(close_frame);
  out += settings_undo_;
  if (settings_shown_) out += settings_restore_;
  if (keyboard_flags_pushed_) out += keyboard_flags_pop;
  out += restore_sequence;
  return out;
}

// The handlers cannot build anything, so they are handed the bytes whenever they change.
void TerminalDevice::publish_leave_bytes() const { signals_->set_restore_bytes(leave_bytes()); }

// Writes `bytes` within the bounds of leaving; a terminal that will not take them in time
// loses what it has not read yet, and gets the restore alone.
void TerminalDevice::write_leaving(std::string_view bytes, bool signalled) {
  if (output_lost_) return;
  std::string out(tty::output_cut() ? cancel_sequence : std::string_view());
  if (options_.charset == Charset::utf8) {
    out.append(bytes);
  } else {
    out.append(transcode(bytes, options_.charset));
  }
  std::string_view rest = out;
  std::int64_t give_up_ns = tty::monotonic_ns() + (signalled ? signal_exit_ns : exit_limit_ns);
  for (;;) {
    const std::int64_t now_ns = tty::monotonic_ns();
    if (now_ns >= give_up_ns) break;
    const tty::WriteResult result = tty::write_all(
        output_->fd(), rest, signals_->wake_fd(), [this] { return signals_->break_pending(); },
        std::min(give_up_ns, now_ns + exit_stall_ns));
    rest.remove_prefix(result.written);
    if (result.end == tty::WriteEnd::done) return;
    if (result.end == tty::WriteEnd::lost) {
      output_lost_ = true;
      return;
    }
    if (result.end == tty::WriteEnd::interrupted) {
      // A terminating signal while leaving: what is left of the wait shrinks to its bound.
      if (signals_->take_break()) break_ = true;
      give_up_ns = std::min(give_up_ns, tty::monotonic_ns() + signal_exit_ns);
    } else if (result.written == 0) {
      break;  // nothing taken for the whole stall
    }
  }
  tty::drop_unread_output(output_->fd());
  std::string restore(cancel_sequence);
  restore += leave_bytes();
  const tty::WriteResult last = tty::write_all(output_->fd(), restore, -1, nullptr,
                                               tty::monotonic_ns() + signal_exit_ns);
  if (last.end == tty::WriteEnd::lost) output_lost_ = true;
}

// SIGTSTP from outside (the keyboard's Ctrl+Z is a key here): the shell gets its terminal
// back while the program is stopped, and on its return raw mode and the whole frame.
void TerminalDevice::stop() {
  std::string out(cursor_to_last_row);
  out += leave_bytes();
  write_leaving(out, true);
  settings_undo_.clear();  // given back with the rest
  raw_mode_->suspend();
  raise(SIGSTOP);
  raw_mode_->reapply();
  read_size();
  renderer_.invalidate();
  notice_shown_ = false;
  pastes_bracketed_ = false;
  settings_shown_ = false;
  keyboard_flags_pushed_ = false;  // popped with the rest while stopped
  publish_leave_bytes();
}

// The last frame stays on screen (no alternate screen); colours reset, cursor shown and at
// the console's cursor, settings as they were.
void TerminalDevice::restore() noexcept {
  if (restored_) return;
  restored_ = true;
  try {
    std::string out;
    if (have_frame_ && !too_small()) renderer_.render(latest_, out);
    out += leave_bytes();
    write_leaving(out, break_ || signals_->break_pending());
  } catch (...) {
    // Out of memory while leaving: the terminal settings below matter more.
  }
  // Settings first: with the handlers gone, a SIGINT in between would end the process in
  // raw mode.
  raw_mode_.reset();
  signals_.reset();
  output_.reset();
}

}  // namespace gq
