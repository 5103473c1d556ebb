/*
 * Runs TerminalDevice on pseudo-terminals and checks both directions: the bytes it writes and the
 * keys it makes of bytes typed at it. With Pty the device lives in the test process and a thread
 * collects its output under a mutex; with ChildInPty it lives in a forked child and the parent
 * pumps the output into an emulator while it waits. A test typically presents a frame, lets the
 * device wait so that the frame is written, and polls for an expected text before judging.
 * Restored settings are compared once the device is gone or its process has stopped. The
 * wait_deadline_ns table needs no terminal.
 */
#include "console/terminal/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "console/vt/terminal_settings.h"
#include "vterm_screen.h"

namespace gq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waiting for something that should happen at once; only a broken device reaches this.
constexpr auto patience = 10s;

// A cell is two bytes, the character and then its attribute: the 'E' of "READY" goes to byte 2 and
// its attribute to byte 3. Rows lie one after another, so filling from cell 0 writes row 1, and
// text past screen_columns is cut rather than wrapped into row 2. The default cursor is column 1,
// row 25.
Frame text_frame(std::string_view first_line, Cursor cursor = Cursor{1, 25}) {
  Frame frame;
  for (std::size_t i = 0; i < screen_cells; ++i) {
    frame.cells[2 * i] = ' ';
    frame.cells[2 * i + 1] = 0x1F;
  }
  for (std::size_t i = 0; i < first_line.size() && i < screen_columns; ++i) {
    frame.cells[2 * i] = static_cast<std::uint8_t>(first_line[i]);
  }
  frame.cursor = cursor;
  return frame;
}

// Pads with blanks to the end of the row, so a shorter text leaves nothing of a longer one behind.
// Columns and rows count from 1, and the attributes keep their values because only the character
// bytes are written.
void write_line(Frame& frame, int row, std::string_view text) {
  for (int column = 1; column <= screen_columns; ++column) {
    const std::size_t i = static_cast<std::size_t>(column - 1);
    frame.cells[cell_offset(column, row)] =
        i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
}

// Opens a pair just to learn the settings a new pseudo-terminal starts with. ChildInPty hands them
// to forkpty, so the parent knows the child's starting state without reading it while the child
// may already be switching to raw mode.
termios cooked_settings() {
  int master = -1;
  int slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios settings{};
  tcgetattr(slave, &settings);
  close(master);
  close(slave);
  return settings;
}

// Goes field by field so that a failure names the setting that differs; the speeds are read
// through their accessors, the portable way to get at them.
void expect_same_settings(const termios& actual, const termios& expected) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_cflag, expected.c_cflag);
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i)
    EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc[" << i << "]";
  EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
  EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
}

// A key with a character gives its code, so 'x' is "120"; a key with character 0 and scan code 141
// gives "0,141". echo_keys puts these texts on the screen, which is why the child tests look for
// strings such as "97 98 ".
std::string as_text(std::optional<PcKey> key) {
  if (!key) return "none";
  return key->character != 0 ? std::to_string(key->character)
                             : "0," + std::to_string(key->scan_code);
}

// A pseudo-terminal in this process; the test plays the terminal on the master side, and a
// thread collects what the device writes so a full buffer can never block it.
class Pty {
 public:
  Pty(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty");
    // Started in the body, once master_ is open and the members declared after reader_ exist,
    // since collect uses them straight away. If openpty fails, no thread has been started that
    // would need joining.
    reader_ = std::thread([this] { collect(); });
  }
  ~Pty() {
    // The thread has to end before the descriptor is closed, or it could poll a number that is
    // closed or already reused.
    stop_reading();
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int slave() const { return slave_; }
  int master() const { return master_; }

  // ASSERT_EQ needs a void function and returns from this one only: after a failed or short write
  // the test is marked as failed but the caller carries on.
  void type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Until the bytes typed so far can be read on the slave side.
  void wait_until_readable() const {
    // Relies on the device having switched the slave out of canonical mode: there, bytes such as
    // "\033[1;" without a line end would not count as readable. Running out of patience is not
    // reported as a failure here.
    const auto until = Clock::now() + patience;
    int waiting = 0;
    while ((ioctl(slave_, FIONREAD, &waiting) != 0 || waiting == 0) && Clock::now() < until)
      std::this_thread::sleep_for(1ms);
  }
  void resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Hands out a copy, because the reader thread may append at any moment. The text only grows, so
  // an offset taken from one copy is still good in a later one; the probe tests cut off what they
  // have seen that way.
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Each round judges the whole output so far, not just the new part, so a text that arrived in
  // two reads is still found. The lock is already released while done runs.
  bool wait_for_output(const std::function<bool(const std::string&)>& done) const {
    const auto until = Clock::now() + patience;
    while (Clock::now() < until) {
      if (done(output())) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // The terminal goes away: the device sees the end of its input.
  void hang_up() {
    // Joined first for the same reason as in the destructor; the -1 left behind then keeps the
    // destructor from closing the descriptor twice.
    stop_reading();
    close(master_);
    master_ = -1;
  }

 private:
  void collect() {
    std::array<char, 4096> buffer{};
    while (!stop_) {
      // The 10 ms limit is what lets the loop notice stop_ while the device is silent; nothing
      // else wakes the thread.
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 10) <= 0) continue;
      const ssize_t got = read(master_, buffer.data(), buffer.size());
      if (got <= 0) continue;
      // Taken after the read, so output() has to wait for an append at most and not for the
      // terminal.
      std::lock_guard lock(mutex_);
      output_.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  void stop_reading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  // Guards output_; mutable so that the const output() can lock it.
  mutable std::mutex mutex_;
  std::string output_;
};

// Pins the colour mode and leaves the probe at its default, off. Tests that use these options
// therefore see no start-up queries in the output and need not answer any.
TerminalOptions test_options() {
  TerminalOptions options;
  options.render.colour_mode = ColourMode::ansi16;
  return options;
}

// Moves on by one character after a hit, so overlapping hits count: "aa" occurs twice in "aaa".
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(TerminalDeviceSetup, RefusesDescriptorsThatAreNotTerminals) {
  std::array<int, 2> fds{};
  ASSERT_EQ(pipe(fds.data()), 0);
  // The three pairs are neither end a terminal, only the output and only the input, so checking
  // one descriptor would not be enough to pass.
  EXPECT_THROW(TerminalDevice(fds[0], fds[1], test_options()), NotATerminal);
  Pty pty(80, 25);
  EXPECT_THROW(TerminalDevice(fds[0], pty.slave(), test_options()), NotATerminal);
  EXPECT_THROW(TerminalDevice(pty.slave(), fds[1], test_options()), NotATerminal);
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalDeviceSetup, RawModeWhileAliveAndTheOldSettingsExactlyAfter) {
  Pty pty(80, 25);
  // Read before the device exists; both restores below are measured against it.
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "the pty should start in cooked mode";
  {
    TerminalDevice device(pty.slave(), pty.slave(), test_options());
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    // Signals stay on as a whole while VINTR and VSUSP are disabled one by one. That is how Ctrl+C
    // and Ctrl+Z arrive as plain bytes and the quit character still raises its signal.
    EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl+\\ must still raise SIGQUIT";
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag & ONLCR, 0u) << "an LF the renderer sends must keep its column";
    EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VQUIT], before.c_cc[VQUIT]);
    // A read returns as soon as one byte is there, with no timer between bytes, so telling a lone
    // ESC from the start of a sequence is left to the device.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  expect_same_settings(after, before);

  // An exception unwinding past the device restores just the same.
  try {
    TerminalDevice device(pty.slave(), pty.slave(), test_options());
    // Presenting alone writes nothing, and no wait follows. Finding this text in the output
    // afterwards shows that unwinding past the device also writes the pending frame.
    device.present(text_frame("leaving by exception"));
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  expect_same_settings(after, before);
  EXPECT_TRUE(pty.wait_for_output([](const std::string& out) {
    return out.find("leaving by exception") != std::string::npos;
  }));
}

TEST(TerminalDeviceKeys, ASequenceSplitAcrossReadsIsOneKey) {
  Pty pty(80, 25);
  TerminalOptions options = test_options();
  options.key_clock_ms = [] { return std::int64_t{0}; };  // time stands still: no gap can pass
  TerminalDevice device(pty.slave(), pty.slave(), options);
  device.present(text_frame("split"));
  // Joined up, these are a CSI sequence with a modifier, a plain CSI sequence, an SS3 sequence,
  // the UTF-8 bytes of U+2588, which is code 219 in CP437, and an ESC followed by a letter, which
  // must make one extended key instead of Escape and then 'x'.
  const std::vector<std::vector<std::string>> splits = {
      {"\033[1;", "5A"}, {"\033", "[", "B"}, {"\033O", "P"}, {"\xE2\x96", "\x88"}, {"\033", "x"}};
  const std::vector<PcKey> expected = {extended_key(141), keys::down, keys::f1, plain_key(219),
                                       extended_key(45)};
  for (std::size_t i = 0; i < splits.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    for (std::size_t part = 0; part + 1 < splits[i].size(); ++part) {
      // The device must have read this piece before the next one is typed. Otherwise the pty could
      // hand over both in one read and nothing would have been split.
      pty.type(splits[i][part]);
      pty.wait_until_readable();
      EXPECT_FALSE(device.key_waiting());  // reads the part; no key yet
    }
    pty.type(splits[i].back());
    EXPECT_EQ(as_text(device.wait_key()), as_text(expected[i]));
  }
}

TEST(TerminalDeviceKeys, AStandaloneEscapeArrivesAfterTheGap) {
  Pty pty(80, 25);
  TerminalDevice device(pty.slave(), pty.slave(), test_options());
  device.present(text_frame("escape"));
  // Here the device runs on its own clock and nothing follows the ESC, so wait_key has to let the
  // gap pass before it can return. The arrow key after it shows that no half-read sequence is left
  // over.
  pty.type("\033");
  EXPECT_EQ(as_text(device.wait_key()), as_text(keys::escape));
  pty.type("\033[A");
  EXPECT_EQ(as_text(device.wait_key()), as_text(keys::up));
}

TEST(TerminalDeviceKeys, KeysTypedDuringADelayStayQueued) {
  Pty pty(80, 25);
  TerminalDevice device(pty.slave(), pty.slave(), test_options());
  device.present(text_frame("delay"));
  // The frame is written when wait_ms begins, so waiting for its text makes the keys land during
  // the delay rather than before it.
  std::thread typist([&] {
    pty.wait_for_output(
        [](const std::string& out) { return out.find("delay") != std::string::npos; });
    pty.type("xy");
  });
  const auto start = Clock::now();
  device.wait_ms(150);
  const auto waited = Clock::now() - start;
  typist.join();
  EXPECT_GE(waited, 150ms);  // the keys did not cut the delay short
  EXPECT_EQ(as_text(device.wait_key()), as_text(plain_key('x')));
  EXPECT_EQ(as_text(device.wait_key()), as_text(plain_key('y')));
}

TEST(TerminalDeviceKeys, DiscardDropsWhatWasTyped) {
  Pty pty(80, 25);
  TerminalDevice device(pty.slave(), pty.slave(), test_options());
  // Three whole keys and the start of a sequence. If discarding kept that start, the 'z' typed
  // later would be taken as the end of "\033[z" and not come out as a key of its own.
  pty.type("abc\033[");
  pty.wait_until_readable();
  device.discard_keys();
  EXPECT_FALSE(device.key_waiting());
  pty.type("z");
  EXPECT_EQ(as_text(device.wait_key()), as_text(plain_key('z')));
}

TEST(TerminalDeviceBreak, TerminatingSignalsEndABlockedKeyWait) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    Pty pty(80, 25);
    TerminalDevice device(pty.slave(), pty.slave(), test_options());
    device.present(text_frame("waiting"));
    // A break stays set on the device that saw it, so each signal gets a new one, which must start
    // without the break of the round before.
    EXPECT_FALSE(device.break_requested());
    std::thread sender([&] {
      // The frame is written just before the device blocks.
      pty.wait_for_output(
          [](const std::string& out) { return out.find("waiting") != std::string::npos; });
      kill(getpid(), signal_number);
    });
    const std::optional<PcKey> key = device.wait_key();
    sender.join();
    EXPECT_FALSE(key.has_value());
    EXPECT_TRUE(device.break_requested());
    // With the break already set this has to return without blocking; no further signal is coming
    // to end the wait.
    EXPECT_FALSE(device.wait_key().has_value());
  }
}

TEST(TerminalDeviceBreak, EndOfInputIsABreak) {
  Pty pty(80, 25);
  TerminalDevice device(pty.slave(), pty.slave(), test_options());
  device.present(text_frame("hang up"));
  pty.hang_up();
  EXPECT_FALSE(device.wait_key().has_value());
  EXPECT_TRUE(device.break_requested());
  device.wait_ms(10'000);  // returns at once: nothing will ever come
}

TEST(TerminalDeviceOutput, AFrameIsWrittenOnlyWhenTheProgramWaits) {
  Pty pty(80, 25);
  TerminalDevice device(pty.slave(), pty.slave(), test_options());
  // Typed before the frame is presented, so wait_key finds a key at once and has no reason to
  // draw. The next present then replaces the frame that was held back.
  pty.type("k");
  pty.wait_until_readable();
  device.present(text_frame("never shown"));
  EXPECT_EQ(as_text(device.wait_key()),
            as_text(plain_key('k')));  // a key was ready: no need to draw
  device.present(text_frame("shown"));
  EXPECT_FALSE(device.key_waiting());
  device.wait_ms(1);
  device.wait_ms(1);  // the same frame again costs nothing
  ASSERT_TRUE(pty.wait_for_output(
      [](const std::string& out) { return out.find("shown") != std::string::npos; }));
  device.finish(text_frame("shown"));
  // The restore sequence ends the output, so once it has arrived the rest is there too. Only then
  // does it mean anything that "never shown" is missing.
  ASSERT_TRUE(
      pty.wait_for_output([](const std::string& out) { return out.ends_with(restore_sequence); }));
  const std::string out = pty.output();
  EXPECT_EQ(out.find("never shown"), std::string::npos);
  EXPECT_EQ(count(out, "\033[?2026h"), 1u) << "one synchronized update";
}

// One row down in the same column is one LF, but only where the output does not turn it into
// CR LF: raw mode clears that on the input's terminal, which may not be the output's.
TEST(TerminalDeviceOutput, LineFeedsMoveDownOnlyWhereTheOutputKeepsThem) {
  Frame first = text_frame("first");
  Frame second = first;
  // Three cells straight below one another, so that going from one to the next gives the renderer
  // a use for a line feed.
  for (const int row : {5, 6, 7}) second.cells[cell_offset(10, row)] = 'x';
  for (const bool same_terminal : {true, false}) {
    SCOPED_TRACE(same_terminal ? "input and output one terminal" : "output a terminal of its own");
    Pty keyboard(80, 25);
    Pty screen(80, 25);
    {
      TerminalOptions options = test_options();
      options.render.line_feed_moves_down = true;  // as terminal_options_for sets it
      TerminalDevice device(keyboard.slave(), same_terminal ? keyboard.slave() : screen.slave(),
                            options);
      device.present(first);
      device.wait_ms(1);
      device.present(second);
      device.wait_ms(1);
    }
    Pty& output = same_terminal ? keyboard : screen;
    ASSERT_TRUE(output.wait_for_output(
        [](const std::string& out) { return out.ends_with(restore_sequence); }));
    // Where the translation stays on, any LF would arrive as CR LF: none may be sent.
    EXPECT_EQ(output.output().find('\n') != std::string::npos, same_terminal);
    // Whichever way the cursor was moved, the emulator must show the three cells in column 10; a
    // line feed turned into CR LF would have sent the later ones to the left edge.
    test::VtermScreen vt(25, 80);
    vt.feed(output.output());
    for (const int row : {5, 6, 7}) EXPECT_EQ(vt.cell(row, 10).character, U'x') << "row " << row;
  }
}

TEST(TerminalDeviceOutput, FinishLeavesTheLastFrameAndTheCursorOnScreen) {
  Pty pty(80, 25);
  {
    TerminalDevice device(pty.slave(), pty.slave(), test_options());
    device.present(text_frame("first"));
    device.wait_ms(1);
    // No wait follows, so finish has to draw this new frame itself. The cursor is away from
    // text_frame's default, which tells a cursor that was really placed from one merely left at
    // column 1, row 25.
    device.finish(text_frame("last words", Cursor{5, 25}));
  }
  ASSERT_TRUE(
      pty.wait_for_output([](const std::string& out) { return out.ends_with(restore_sequence); }));
  test::VtermScreen vt(25, 80);
  vt.feed(pty.output());
  EXPECT_EQ(vt.row_text(1).substr(0, 10), "last words");
  EXPECT_EQ(vt.cursor(), (Cursor{5, 25}));
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(pty.output().find("\033[?1049h"), std::string::npos) << "no alternate screen";
}

// A child process on a pseudo-terminal that is its controlling terminal, as a real one would
// be: the line discipline's signals (Ctrl+\), SIGWINCH on resize and job control all apply.
class ChildInPty {
 public:
  // Takes columns first like Pty, while VtermScreen takes rows first; swapping them would still
  // compile.
  ChildInPty(int columns, int rows, const std::function<int()>& body) : vt_(rows, columns) {
    initial_ = cooked_settings();
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&master_, nullptr, &initial_, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      // Remains 99 if anything in the try block throws, a status that no test here accepts.
      int code = 99;
      try {
        // Set in the child alone: whatever it derives from TERM and COLORTERM is the same wherever
        // the tests run, and the parent's environment is untouched.
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLORTERM");
        code = body();
      } catch (...) {
      }
      // Not exit or return: the child is a copy of the test process and must not run its exit
      // handlers, flush its buffered output a second time or go on with the remaining tests.
      _exit(code);
    }
  }
  ~ChildInPty() {
    // Reached with a live child when an assertion ended the test early. SIGKILL also ends a child
    // that is stopped, and waitpid then keeps it from staying behind as a zombie.
    if (!exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  ChildInPty(const ChildInPty&) = delete;
  ChildInPty& operator=(const ChildInPty&) = delete;

  void type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // Setting the size on the master raises SIGWINCH in the child, which may repaint at once. The
    // emulator needs the new size before that output is pumped into it.
    vt_.resize(rows, columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Reads the child's output into the emulator until `done` holds.
  bool wait_until(const std::function<bool(const test::VtermScreen&)>& done) {
    const auto until = Clock::now() + patience;
    // Judged before reading, so a condition that already holds returns at once. When pump reports
    // that the child's side is closed, the wait fails without using up its patience.
    while (!done(vt_)) {
      if (Clock::now() > until || !pump(10)) return false;
    }
    return true;
  }
  // Waits for the child to end, reading all it wrote; its wait status.
  int wait_exit() {
    const auto until = Clock::now() + patience;
    int status = 0;
    while (Clock::now() < until) {
      // Output must be read while waiting: a child blocked on a full pty would never get as far as
      // exiting.
      pump(10);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Set before the drain below, because pump returns !exited_ when there is nothing to read;
        // left false, a quiet master would keep that loop going.
        exited_ = true;
        while (pump(0)) {
        }
        return status;
      }
    }
    return -1;
  }
  // Waits until the child has stopped (job control).
  bool wait_stopped() {
    const auto until = Clock::now() + patience;
    int status = 0;
    while (Clock::now() < until) {
      pump(10);
      // Without WUNTRACED, waitpid reports only children that have ended, and a stop would go
      // unseen.
      if (waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status)) return true;
    }
    return false;
  }
  void signal(int signal_number) const { kill(pid_, signal_number); }
  // Clears the emulator alone. The child is not told, so whatever appears afterwards is something
  // it has drawn again.
  void forget_screen() { vt_.feed("\033[H\033[2J"); }
  const test::VtermScreen& screen() const { return vt_; }
  const std::string& output() const { return output_; }
  const termios& initial_settings() const { return initial_; }
  // On Linux the master reports the settings of the slave, so this works while the child is
  // stopped and even after it has exited.
  termios settings_now() const {
    termios now{};
    tcgetattr(master_, &now);
    return now;
  }

 private:
  // True means that asking again makes sense: output was fed, or none came in time and the child
  // has not been reaped. A failed read, as when the child's side is closed, gives false.
  bool pump(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return !exited_;
    std::array<char, 4096> buffer{};
    const ssize_t got = read(master_, buffer.data(), buffer.size());
    if (got <= 0) return false;
    output_.append(buffer.data(), static_cast<std::size_t>(got));
    vt_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    return true;
  }

  test::VtermScreen vt_;
  termios initial_{};
  pid_t pid_ = -1;
  int master_ = -1;
  // Set once waitpid has reaped the child; from then on its number may belong to another process,
  // so the destructor must not signal it.
  bool exited_ = false;
  std::string output_;
};

// The child's program: shows READY and every key it gets on row 2 until 'q' (exit 0) or no
// key will come (exit 10).
int echo_keys() {
  TerminalDevice device;
  Frame frame = text_frame("READY", Cursor{3, 3});
  std::string log;
  for (;;) {
    write_line(frame, 2, log);
    device.present(frame);
    const std::optional<PcKey> key = device.wait_key();
    if (!key) {
      // Tells the two endings apart on the screen as well as by exit code: after the single key 3,
      // row 2 reads "3 END".
      write_line(frame, 2, log + "END");
      device.finish(frame);
      return 10;
    }
    log += as_text(key) + " ";
    if (*key == plain_key('q')) {
      write_line(frame, 2, log);
      device.finish(frame);
      return 0;
    }
  }
}

// Compares the start alone, since blanks or later keys follow. The space after a number in the
// expected text matters: "3 " does not match "32 ".
bool row_starts_with(const test::VtermScreen& vt, int row, std::string_view text) {
  return vt.row_text(row).starts_with(text);
}

TEST(TerminalDeviceInPty, CtrlCAndCtrlZAreKeysAndCtrlBackslashIsTheBreak) {
  ChildInPty child(80, 25, echo_keys);
  ASSERT_TRUE(child.wait_until([](const auto& vt) { return row_starts_with(vt, 1, "READY"); }));
  child.type("\x03");
  ASSERT_TRUE(child.wait_until([](const auto& vt) { return row_starts_with(vt, 2, "3 "); }));
  // Ctrl+Z, Ctrl+Q, Ctrl+S and Enter, which must arrive as 26, 17, 19 and 13. In cooked mode the
  // first would suspend the child, the next two would be taken as flow control, and Enter would
  // come as 10.
  child.type("\x1a\x11\x13\r");
  ASSERT_TRUE(
      child.wait_until([](const auto& vt) { return row_starts_with(vt, 2, "3 26 17 19 13 "); }));
  child.type("\x1c");  // VQUIT: the line discipline raises SIGQUIT
  const int status = child.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 10);
  EXPECT_TRUE(row_starts_with(child.screen(), 2, "3 26 17 19 13 END"));
  expect_same_settings(child.settings_now(), child.initial_settings());
}

TEST(TerminalDeviceInPty, TooSmallShowsANoticeKeepsKeysAndRepaintsWhenGrown) {
  ChildInPty child(60, 20, echo_keys);
  // Looks through all rows, so the test does not depend on where the notice is placed at a given
  // size.
  const auto notice_shown = [](const test::VtermScreen& vt) {
    for (int row = 1; row <= vt.rows(); ++row) {
      if (vt.row_text(row).find("needs an 80x25") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(child.wait_until(notice_shown));
  child.type("ab");
  child.resize(70, 24);  // still too small: the notice, with the new size
  ASSERT_TRUE(child.wait_until([](const auto& vt) {
    for (int row = 1; row <= vt.rows(); ++row) {
      if (vt.row_text(row).find("70x24") != std::string::npos) return true;
    }
    return false;
  }));
  child.resize(90, 30);
  // 97 and 98 are the 'a' and 'b' typed while the notice was up, so they were kept, and in order.
  ASSERT_TRUE(child.wait_until([](const auto& vt) { return row_starts_with(vt, 2, "97 98 "); }));
  EXPECT_TRUE(row_starts_with(child.screen(), 1, "READY"));
  child.type("q");
  const int status = child.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(row_starts_with(child.screen(), 1, "READY"));
  EXPECT_EQ(child.screen().cursor(), (Cursor{3, 3}));
  expect_same_settings(child.settings_now(), child.initial_settings());
}

TEST(TerminalDeviceInPty, StoppedFromOutsideItHandsTheTerminalBackAndResumes) {
  ChildInPty child(80, 25, echo_keys);
  ASSERT_TRUE(child.wait_until([](const auto& vt) { return row_starts_with(vt, 1, "READY"); }));
  // Sent as a signal because typing Ctrl+Z would only give the program key 26.
  child.signal(SIGTSTP);
  ASSERT_TRUE(child.wait_stopped());
  expect_same_settings(child.settings_now(), child.initial_settings());
  child.forget_screen();  // as if the shell had drawn over it
  // The emulator is blank now, so READY can come back only by a repaint. On the old picture the
  // next wait would have held at once and shown nothing.
  child.signal(SIGCONT);
  ASSERT_TRUE(child.wait_until([](const auto& vt) { return row_starts_with(vt, 1, "READY"); }));
  EXPECT_EQ(child.settings_now().c_lflag & (ICANON | ECHO), 0u) << "raw mode again";
  child.type("q");
  const int status = child.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalDeviceInPty, ACrashRestoresTheTerminalAndDiesOfItsSignal) {
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal_number));
    ChildInPty child(80, 25, [signal_number] {
      TerminalDevice device;
      device.present(text_frame("about to crash"));
      device.wait_ms(1);
      // The wait before it has already put the frame out. The signal ends the process without
      // unwinding, so no destructor restores the terminal; what the checks below find must have
      // been done while the signal was handled.
      raise(signal_number);
      return 0;
    });
    const int status = child.wait_exit();
    // Dying of the signal itself, not exiting with some code, is what lets a parent process see
    // the real cause.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(row_starts_with(child.screen(), 1, "about to crash"));
    EXPECT_TRUE(child.screen().cursor_visible());
    expect_same_settings(child.settings_now(), child.initial_settings());
  }
}

}  // namespace
}  // namespace gq

namespace gq {
namespace {

TEST(WaitDeadline, BackToBackWaitsKeepTheirRhythm) {
  constexpr std::int64_t ms = 1'000'000;
  struct Case {
    const char* name;
    std::int64_t now;
    std::optional<std::int64_t> previous;
    int wait;
    std::int64_t deadline;
  };
  // Times are nanoseconds, the wait is in milliseconds. Row 2: the previous deadline 100 plus 5 is
  // 105, still ahead of 101, so the rhythm is kept. Row 3: 105 has already passed at 106, so the
  // wait counts from now and ends at 111.
  const Case cases[] = {
      {"first wait starts now", 100 * ms, std::nullopt, 5, 105 * ms},
      {"drawing time between steps is absorbed", 101 * ms, 100 * ms, 5, 105 * ms},
      {"a step whose drawing took longer starts afresh", 106 * ms, 100 * ms, 5, 111 * ms},
      {"after a long pause, afresh", 900 * ms, 100 * ms, 90, 990 * ms},
      {"the intro's frames", 100 * ms + 300'000, 100 * ms, 90, 190 * ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wait_deadline_ns(c.now, c.previous, c.wait), c.deadline);
  }
}

// What real terminals answered the start-up queries (recorded from xterm 379, kitty 0.26,
// tmux 3.3, GNU screen 4.9 in xterm, urxvt 9.30), each colour as it gave it.
std::string palette_answer(std::string_view terminator) {
  // One reply for each of the 16 colours. The terminator is a parameter because terminals differ
  // in it, and the colour is an unusual one for most numbers, so that it can be recognised when
  // the device gives it back.
  std::string bytes;
  for (int colour = 0; colour < 16; ++colour)
    bytes += "\033]4;" + std::to_string(colour) + ";rgb:cdcd/0000/0000" + std::string(terminator);
  return bytes;
}

TEST(TerminalDeviceProbe, AnswersDecideTheOptionsAndKeysTypedMeanwhileKeepTheirOrder) {
  struct Case {
    std::string name;
    std::string term;
    std::string colorterm;
    bool xterm_version;   // XTERM_VERSION inherited
    std::string before;   // answers before the reader's Down
    std::string after;    // answers after it
    ColourMode mode;
    bool vga_palette;
    bool repeat;
    bool pc_cursor;
    bool through_screen;
    // Zero and nullopt differ: kitty's row answers the query with no flags set, the other rows do
    // not answer it at all.
    std::optional<int> keyboard_flags;
  };
  // COLORTERM does not settle the mode alone: "truecolor" goes with 24-bit colour in kitty's row
  // but with 16 colours under a silent screen, where the variable may come from the terminal
  // outside.
  const std::vector<Case> cases = {
      {"xterm", "xterm", "", true, "\033[1;2R\033P>|XTerm(379)\033\\\033[?2026;0$y\033P1$r2 q\033\\",
       palette_answer("\a") + "\033[>41;379;0c\033[?64;1;2;6;9;15;16;17;18;21;22;28c",
       ColourMode::ansi16, true, true, true, false, std::nullopt},
      {"kitty", "xterm-kitty", "truecolor", false,
       "\033[1;2R\033P>|kitty(0.26.5)\033\\\033[?0u\033[?2026;2$y\033P1$r1 q\033\\",
       palette_answer("\a") + "\033[>1;4000;26c\033[?62;c", ColourMode::truecolor, false, true,
       true, false, 0},
      {"tmux", "tmux-256color", "", false, "\033[1;2R\033P>|tmux 3.3a\033\\", "\033[>84;0;0c\033[?1;2c",
       ColourMode::xterm256, false, true, true, false, std::nullopt},
      // screen answers itself first; the xterm it runs in answers through it after.
      {"screen in xterm", "screen", "", true, "\033[1;2R\033[>83;40900;0c\033[?1;2c",
       palette_answer("\a") + "\033[?64;1;2;6;9;15;16;17;18;21;22;28c", ColourMode::ansi16, true,
       false, true, true, std::nullopt},
      // rxvt ends each colour with a lone ESC.
      {"urxvt", "rxvt-unicode-256color", "rxvt-xpm", false, "\033[1;2R\033[?2026;0$y",
       palette_answer("\033") + "\033[>85;95;0c\033[?1;2c", ColourMode::xterm256, false, false,
       true, false, std::nullopt},
      {"silent screen in kitty", "screen", "truecolor", false, "", "", ColourMode::ansi16, false,
       false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(80, 25);
    TerminalOptions options;
    options.probe = true;
    options.environment = {c.term, c.colorterm, false, c.xterm_version, terminfo_for(c.term)};
    TerminalDevice device(pty.slave(), pty.slave(), options);
    ASSERT_TRUE(pty.wait_for_output([](const std::string& out) { return out.find("\033[c") != std::string::npos; }))
        << "no probe";
    const std::string probe = pty.output();
    // For screen the closing query is followed by ESC \, the end of the wrapper that carries it
    // through to the terminal outside.
    EXPECT_TRUE(probe.ends_with(c.term == "screen" ? "\033[c\033\\" : "\033[c"))
        << "the fence ends the probe";
    // One write holds keys and answers mixed, so the device must tell "\033[B", a key, from
    // "\033[1;2R", an answer built the same way, and still return 'a', Down and 'z' in that order.
    pty.type(std::string("a") + c.before + "\033[B" + c.after + "z");
    device.present(text_frame("probed"));
    std::vector<PcKey> keys;
    for (int i = 0; i < 3; ++i) {
      const std::optional<PcKey> key = device.wait_key();
      ASSERT_TRUE(key.has_value());
      keys.push_back(*key);
    }
    EXPECT_EQ(keys, (std::vector<PcKey>{plain_key('a'), keys::down, plain_key('z')}));
    EXPECT_FALSE(device.key_waiting()) << "an answer reached the program as a key";
    const TerminalOptions& chosen = device.options();
    EXPECT_EQ(chosen.render.colour_mode, c.mode);
    EXPECT_EQ(chosen.vga_palette, c.vga_palette);
    EXPECT_EQ(chosen.render.repeat_and_erase, c.repeat);
    EXPECT_EQ(chosen.pc_cursor, c.pc_cursor);
    EXPECT_EQ(chosen.through_screen, c.through_screen);
    EXPECT_EQ(device.answers().keyboard_flags, c.keyboard_flags);
    // The settings go out with the first frame after the answers.
    device.present(text_frame("again"));
    device.wait_ms(1);
    ASSERT_TRUE(pty.wait_for_output([](const std::string& out) { return out.find("again") != std::string::npos; }));
    // Leaves out the probe, whose queries are not settings and must not be searched for them.
    const std::string out = pty.output().substr(probe.size());
    const std::string palette = vga_palette_set(c.through_screen);
    const std::string shape = c.through_screen ? through_screen(pc_cursor_shape) : std::string(pc_cursor_shape);
    EXPECT_EQ(out.find(palette) != std::string::npos, c.vga_palette);
    EXPECT_EQ(out.find(shape) != std::string::npos, c.pc_cursor);
    // The keyboard protocol's flags only where the terminal answered the query, once; and
    // popped again when the device is done.
    EXPECT_EQ(chosen.keyboard_protocol, c.keyboard_flags.has_value());
    const std::size_t pushed = out.find(keyboard_flags_push);
    EXPECT_EQ(pushed != std::string::npos, c.keyboard_flags.has_value());
    if (pushed != std::string::npos) {
      EXPECT_EQ(out.find(keyboard_flags_push, pushed + 1), std::string::npos) << "pushed twice";
    }
    device.finish(text_frame("done"));
    // The length of everything examined so far; searching from here finds what finish writes and
    // nothing earlier.
    const std::size_t seen = probe.size() + out.size();
    ASSERT_TRUE(pty.wait_for_output([&](const std::string& all) {
      return all.find(restore_sequence, seen) != std::string::npos;
    }));
    const std::string end = pty.output().substr(seen);
    EXPECT_EQ(end.find(keyboard_flags_pop) != std::string::npos, c.keyboard_flags.has_value());
  }
}

// Over a slow link the answers come after the first frame: they are applied when they come,
// what was set before is given back first, and the end gives back what was set last.
TEST(TerminalDeviceProbe, LateAnswersAreAppliedWithARepaint) {
  Pty pty(80, 25);
  TerminalOptions options;
  options.probe = true;
  options.environment = {"xterm", "", false, true, terminfo_for("xterm")};
  {
    TerminalDevice device(pty.slave(), pty.slave(), options);
    ASSERT_TRUE(pty.wait_for_output([](const std::string& out) { return out.ends_with("\033[c"); }));
    device.present(text_frame("before the answers"));
    // Just longer than the device holds back its first frame for answers, so that the frame goes
    // out with none received.
    device.wait_ms(TerminalDevice::probe_wait_ms + 5);
    ASSERT_TRUE(pty.wait_for_output(
        [](const std::string& out) { return out.find("before the answers") != std::string::npos; }));
    EXPECT_FALSE(device.options().vga_palette);
    EXPECT_TRUE(device.options().pc_cursor) << "xterm's terminfo entry has Ss";
    const std::size_t first_frame_end = pty.output().size();

    pty.type("\033P>|XTerm(379)\033\\\033P1$r2 q\033\\" + palette_answer("\a") +
             "\033[>41;379;0c\033[?1;2c");
    // The device takes in the answers while it waits, so waiting is what makes the options change.
    // At most 200 waits of 5 ms, about a second.
    for (int i = 0; i < 200 && !device.options().vga_palette; ++i) device.wait_ms(5);
    ASSERT_TRUE(device.options().vga_palette);
    EXPECT_TRUE(device.options().render.repeat_and_erase);
    device.present(text_frame("after the answers"));
    device.wait_ms(1);
    ASSERT_TRUE(pty.wait_for_output(
        [](const std::string& out) { return out.find("after the answers") != std::string::npos; }));
    const std::string later = pty.output().substr(first_frame_end);
    const std::size_t undo = later.find("\033[0 q");
    const std::size_t palette = later.find(vga_palette_set(false));
    const std::size_t shape = later.find(pc_cursor_shape);
    ASSERT_NE(undo, std::string::npos) << "the cursor shape set before is given back first";
    ASSERT_NE(palette, std::string::npos);
    ASSERT_NE(shape, std::string::npos);
    // The order matters: the undo is itself a cursor shape sequence and, sent after the new shape,
    // would cancel it.
    EXPECT_LT(undo, palette);
    EXPECT_LT(palette, shape);
    EXPECT_NE(later.find("\033[2J"), std::string::npos) << "repainted whole";
    device.finish(text_frame("the end"));
  }
  ASSERT_TRUE(pty.wait_for_output([](const std::string& out) { return out.ends_with(restore_sequence); }));
  const std::string out = pty.output();
  ASSERT_NE(out.rfind("the end"), std::string::npos);
  // Cut at the last frame's text, so that settings sent earlier cannot satisfy the checks below.
  const std::string end = out.substr(out.rfind("the end"));
  // The colours go back as the terminal reported them, several number and colour pairs in one
  // sequence.
  EXPECT_NE(end.find("\033]4;0;rgb:cdcd/0000/0000;1;rgb:cdcd/0000/0000"), std::string::npos);
  EXPECT_NE(end.find("\033[2 q"), std::string::npos) << "the style xterm reported";
}

TEST(TerminalDeviceProbe, ASilentTerminalAndAnUnprobedDeviceWriteNoSettings) {
  Pty pty(80, 25);
  {
    TerminalDevice device(pty.slave(), pty.slave(), test_options());
    device.present(text_frame("plain"));
    device.wait_ms(1);
  }
  const std::string out = pty.output();
  // The three searches cover the query that closes a probe, the " q" that ends a cursor shape
  // sequence, and the start of a palette setting.
  EXPECT_EQ(out.find("\033[c"), std::string::npos) << "asked nothing";
  EXPECT_EQ(out.find(" q"), std::string::npos);
  EXPECT_EQ(out.find("\033]4"), std::string::npos);
}

}  // namespace
}  // namespace gq
