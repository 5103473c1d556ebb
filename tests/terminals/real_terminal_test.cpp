// The real binary in real terminal emulators under a private X server, each at 80x25 with the
// TERM and environment it sets itself: a short walk (intro, menu, a review with its scroll
// marker, an advertisement, Escape out), and after every key the screenshot, read at each
// cell's centre, must show the console's frame in that emulator's colours.
// GQ_TERMINAL_SCREENS=DIR keeps the screenshots there (make test-terminals: docs/screens/terminals).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "e2e/intro_screen.h"
#include "screenshot_match.h"
#include "support/program_run.h"
#include "x_session.h"

namespace gq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds for reaching a state, not timing claims: only a failing test waits this long.
constexpr auto start_limit = 20s;
constexpr auto screen_limit = 5s;

struct Emulator {
  std::string name;
  std::vector<std::string> programs;  // what must be installed
  // The command line, ending where the command to run in it goes.
  std::function<std::vector<std::string>(const std::string& dir)> command;
  std::function<Environment(const std::string& dir)> environment;
  ColourCheck colours = ColourCheck::exact;
  std::string term;  // the TERM it sets
  // Where the program set the palette: the terminal's own, which must be back at the end.
  std::optional<AnsiPalette> own_palette;
  // In a Latin-1 locale (compiled by localedef for the run): the magazine in ASCII.
  bool latin1 = false;
};

// xterm's default colours (its resources color0 to color15).
constexpr AnsiPalette xterm_palette = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                       0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

void PrintTo(const Emulator& emulator, std::ostream* out) { *out << emulator.name; }

// A machine's own settings must not leak in: each emulator starts from a bare environment
// and sets TERM, COLORTERM, XTERM_VERSION and the rest as it does for any user.
Environment bare(const std::string& dir, Environment more = {}) {
  Environment environment = {"HOME=" + dir, "LANG=C.UTF-8", "SHELL=/bin/sh", "USER=reader"};
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::vector<std::string> xterm_command(std::vector<std::string> inner) {
  std::vector<std::string> command = {"xterm", "-geometry", "80x25+0+0", "-b", "0", "-e"};
  command.insert(command.end(), inner.begin(), inner.end());
  return command;
}

std::vector<Emulator> emulators() {
  return {
      {"xterm", {"xterm"}, [](const std::string&) { return xterm_command({}); },
       [](const std::string& dir) { return bare(dir); }, ColourCheck::exact, "xterm", xterm_palette},
      {"urxvt", {"urxvt"},
       [](const std::string&) {
         return std::vector<std::string>{"urxvt", "-geometry", "80x25+0+0", "-b", "0", "+sb", "-e"};
       },
       [](const std::string& dir) { return bare(dir); }, ColourCheck::nearest_vga,
       "rxvt-unicode-256color", std::nullopt},
      {"kitty", {"kitty"},
       [](const std::string& dir) {
         write_file(dir + "/kitty.conf",
                    "remember_window_size no\ninitial_window_width 80c\ninitial_window_height 25c\n"
                    "window_padding_width 0\nupdate_check_interval 0\n");
         return std::vector<std::string>{"kitty", "--config", dir + "/kitty.conf"};
       },
       [](const std::string& dir) {
         // No GPU under Xvfb: Mesa's software renderer.
         return bare(dir, {"LIBGL_ALWAYS_SOFTWARE=1", "KITTY_CONFIG_DIRECTORY=" + dir});
       },
       ColourCheck::exact, "xterm-kitty", std::nullopt},
      {"screen_in_xterm", {"xterm", "screen"},
       [](const std::string& dir) {
         write_file(dir + "/screenrc", "startup_message off\n");
         return xterm_command({"screen", "-c", dir + "/screenrc"});
       },
       [](const std::string& dir) {
         const std::string sockets = dir + "/screens";
         mkdir(sockets.c_str(), 0700);
         return bare(dir, {"SCREENDIR=" + sockets});
       },
       // screen passes the palette and cursor shape on to the xterm it runs in.
       ColourCheck::exact, "screen", xterm_palette},
      // A reader whose locale is Latin-1: xterm runs with 8-bit characters.
      {"xterm_latin1", {"xterm", "localedef"}, [](const std::string&) { return xterm_command({}); },
       [](const std::string& dir) {
         const std::string locales = dir + "/locales";
         mkdir(locales.c_str(), 0700);
         command_output({"localedef", "-i", "en_US", "-f", "ISO-8859-1", locales + "/en_US.ISO-8859-1"},
                        {"PATH=/usr/bin:/bin"});
         return bare(dir, {"LOCPATH=" + locales, "LC_ALL=en_US.ISO-8859-1"});
       },
       ColourCheck::exact, "xterm", xterm_palette, true},
  };
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Step {
  std::string keysym;
  PcKey key;
  std::string shot;  // the screenshot's name, or empty
};

std::vector<Step> walk() {
  return {
      {"space", keys::space, "main-menu"},
      {"Down", keys::down, ""},
      {"Return", keys::enter, ""},         // the review list
      {"Return", keys::enter, "review"},   // the first review, its marker on row 1
      {"Next", keys::page_down, "review-page-down"},
      {"Escape", keys::escape, ""},
      {"Escape", keys::escape, ""},  // the main menu
      {"Down", keys::down, ""},
      {"Return", keys::enter, "board-list"},
      {"Return", keys::enter, "board-ad"},
      {"Escape", keys::escape, ""},
      {"Escape", keys::escape, ""},
      {"Escape", keys::escape, "after-exit"},  // the last screen stays
  };
}

class Session {
 public:
  explicit Session(const Emulator& emulator) : emulator_(emulator), x_(1024, 640) {
    std::array<char, 64> name{};
    const std::string pattern = (std::filesystem::temp_directory_path() / "gq-terminal-XXXXXX").string();
    std::copy(pattern.begin(), pattern.end(), name.begin());
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = name.data();
  }
  ~Session() {
    emulator_process_.kill_all();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Starts the emulator with the program in it; empty, or what went wrong.
  std::string start() {
    if (!x_.started()) return x_.error();
    std::vector<std::string> command = emulator_.command(dir_);
    for (const std::string& word :
         {std::string(GQ_SOURCE_DIR "/tests/terminals/run-in-terminal"), dir_,
          std::string(GQ_BINARY_DIR "/glimmerquarter")})
      command.push_back(word);
    emulator_process_ = Process(command, x_.environment(emulator_.environment(dir_)));
    if (!emulator_process_.started()) return "could not start " + command.front();
    window_ = x_.await_window(screen_columns * 5, screen_rows * 8, start_limit);
    if (!window_) return emulator_.name + " opened no window";
    x_.focus(*window_);
    const auto deadline = Clock::now() + start_limit;
    while (program_pid() <= 0) {
      if (Clock::now() > deadline) return "the program did not start in " + emulator_.name;
      std::this_thread::sleep_for(20ms);
    }
    // Some emulators map their window first and size it for 80x25 cells after: the cells
    // are where the window settles.
    for (std::optional<WindowArea> before = window_;;) {
      std::this_thread::sleep_for(100ms);
      window_ = x_.await_window(screen_columns * 5, screen_rows * 8, start_limit);
      if (!window_) return emulator_.name + " lost its window";
      if (window_->width == before->width && window_->height == before->height) break;
      if (Clock::now() > deadline) return emulator_.name + " never settled on a window size";
      before = window_;
    }
    return "";
  }

  pid_t program_pid() const {
    const std::string text = read_text(dir_ + "/pid");
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
  }

  // Blocked in ppoll: it has drawn what it had and waits for a key or its next step.
  bool program_waits() const {
    const std::string text = read_text("/proc/" + std::to_string(program_pid()) + "/syscall");
    return text.starts_with(std::to_string(SYS_ppoll) + " ");
  }

  bool press(const std::string& keysym) const { return x_.press(keysym); }

  // Screenshots until one shows the frame, for at most the limit; the last one's differences.
  // After the program's end (`ended`) in the terminal's own palette where one is given.
  std::vector<std::string> await_frame(const Frame& frame, const CellMask& skip = {}, bool ended = false,
                                       std::optional<AnsiPalette> own = std::nullopt) {
    const auto deadline = Clock::now() + screen_limit;
    std::vector<std::string> problems = {"no screenshot"};
    do {
      // The last screen only once the program has ended and given back what it changed.
      if (ended ? exited() : program_waits() || exited()) {
        if (std::optional<Image> image = x_.screenshot()) {
          last_ = std::move(*image);
          problems = screenshot_differences(last_, grid_of(*window_), frame,
                                            own ? ColourCheck::own_palette : emulator_.colours, skip,
                                            own.value_or(AnsiPalette{}), emulator_.latin1);
          if (problems.empty()) return problems;
        }
      }
      std::this_thread::sleep_for(30ms);
    } while (Clock::now() < deadline);
    return problems;
  }

  const Image& last_screenshot() const { return last_; }
  const WindowArea& window() const { return *window_; }
  CellGrid grid() const { return grid_of(*window_); }

  bool exited() const { return !read_text(dir_ + "/exit-status").empty(); }
  std::optional<int> await_exit() const {
    const auto deadline = Clock::now() + screen_limit;
    while (!exited()) {
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::stoi(read_text(dir_ + "/exit-status"));
  }
  std::string file(const std::string& name) const { return read_text(dir_ + "/" + name); }
  const std::string& dir() const { return dir_; }

  // The value of one variable in the environment the program was started with.
  std::string variable(const std::string& name) const {
    std::istringstream lines(file("environment"));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
    }
    return "";
  }

 private:
  const Emulator& emulator_;
  XServer x_;
  std::string dir_;
  Process emulator_process_;
  std::optional<WindowArea> window_;
  Image last_;
};

std::string summary(const std::vector<std::string>& problems) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < 8; ++i) text += "\n  " + problems[i];
  if (problems.size() > 8) text += "\n  ... " + std::to_string(problems.size() - 8) + " more";
  return text;
}

class RealTerminal : public testing::TestWithParam<Emulator> {};

TEST_P(RealTerminal, WalkShowsTheConsoleFramesAndLeavesTheTerminalAsItWas) {
  const Emulator& emulator = GetParam();
  std::string missing;
  if (!programs_installed({"Xvfb", "xdotool", "xwininfo", "import", "convert"}, missing) ||
      !programs_installed(emulator.programs, missing)) {
    GTEST_SKIP() << "not installed: " << missing << " (tools/install-deps test installs them)";
  }
  if (emulator.latin1 && !std::filesystem::exists("/usr/share/i18n/locales/en_US")) {
    GTEST_SKIP() << "no locale sources to compile a Latin-1 locale from (the locales package)";
  }
  std::vector<PcKey> keys;
  for (const Step& step : walk()) keys.push_back(step.key);
  const ProgramRun expected = run_program(keys);
  ASSERT_EQ(expected.exit_code, 0);
  ASSERT_TRUE(expected.device.final_frame().has_value());
  ASSERT_GE(expected.wait_count(), keys.size());

  const char* keep = std::getenv("GQ_TERMINAL_SCREENS");
  const auto save = [&](const Session& session, const std::string& name) {
    if (keep == nullptr || *keep == '\0' || name.empty()) return;
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(save_png(session.last_screenshot(), session.window(),
                         std::string(keep) + "/" + emulator.name + "-" + name + ".png"));
  };

  Session session(emulator);
  const std::string failure = session.start();
  ASSERT_EQ(failure, "");
  EXPECT_EQ(session.variable("TERM"), emulator.term);
  if (emulator.latin1) {
    ASSERT_TRUE(std::filesystem::exists(session.dir() + "/locales/en_US.ISO-8859-1"))
        << "localedef could not compile the Latin-1 locale";
  }

  const std::vector<std::string> intro = session.await_frame(e2e::intro_frame(), e2e::in_dance_box);
  EXPECT_TRUE(intro.empty()) << "the intro" << summary(intro);
  save(session, "intro");

  const std::vector<Step> steps = walk();
  int mismatches = 0;
  for (std::size_t i = 0; i < steps.size() && mismatches < 3; ++i) {
    ASSERT_TRUE(session.press(steps[i].keysym)) << "xdotool could not type " << steps[i].keysym;
    const bool last = i + 1 == steps.size();
    const Frame& frame = last ? *expected.device.final_frame() : expected.wait(i + 1);
    // The last screen stays, in the terminal's own colours once its palette is back. In
    // ASCII the line at the end on how to get the real glyphs follows it and may scroll it.
    const CellMask after_notice = [&](int, int) { return last && emulator.latin1; };
    const std::vector<std::string> problems =
        session.await_frame(frame, after_notice, last, last ? emulator.own_palette : std::nullopt);
    if (!problems.empty()) ++mismatches;
    EXPECT_TRUE(problems.empty()) << "after " << steps[i].keysym << " (step " << i << ")"
                                  << summary(problems);
    save(session, steps[i].shot);
    if (steps[i].shot.starts_with("review") && !emulator.latin1) {
      // The cursor rests on the marker: a block cursor would show it inverted, in blue.
      const Cursor at = frame.cursor;
      ASSERT_EQ(frame.cells[cell_offset(at.column, at.row)], 219) << "the marker under the cursor";
      const CellGrid grid = session.grid();
      const std::vector<std::string> marker = screenshot_differences(
          session.last_screenshot(), grid, frame, emulator.colours,
          [&](int column, int row) { return column != at.column || row != at.row; });
      EXPECT_TRUE(marker.empty()) << "the scroll marker is not visible" << summary(marker);
    }
  }
  EXPECT_EQ(session.await_exit(), 0);
  EXPECT_NE(session.file("stty-before"), "");
  EXPECT_EQ(session.file("stty-after"), session.file("stty-before"));
}

std::string test_name(const testing::TestParamInfo<Emulator>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Emulators, RealTerminal, testing::ValuesIn(emulators()), test_name);

}  // namespace
}  // namespace gq::test
