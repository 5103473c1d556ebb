// Resizing the real program's terminal: below 80x25 only the notice is drawn and keys wait;
// grown again, the whole screen is repainted as a fresh terminal would get it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "console/terminal/terminal_device.h"
#include "program_in_pty.h"

namespace gq {
namespace {

using namespace std::chrono_literals;
using test::ProgramInPty;

std::vector<PcKey> operator+(std::vector<PcKey> a, const std::vector<PcKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a terminal of this width gets for a frame when it knows nothing yet, from a device
// set up for the program's TERM.
std::string full_repaint(const Frame& frame, ColourMode mode, int columns, int rows) {
  RenderOptions options =
      terminal_options_for(TerminalEnvironment{test::ProgramSetup{}.term, "", false, false}).render;
  options.colour_mode = mode;
  Renderer renderer(options);
  renderer.set_terminal_size(columns, rows);
  return renderer.render(frame);
}

bool notice_shown(const ProgramInPty& program, const std::string& size) {
  for (int row = 1; row <= program.screen().rows(); ++row) {
    if (program.screen().row_text(row).find(size) != std::string::npos) return true;
  }
  return false;
}

// Outside the 80x25 area nothing is drawn.
bool blank_beyond_the_screen(const ProgramInPty& program) {
  const test::VtermScreen& vt = program.screen();
  for (int row = 1; row <= vt.rows(); ++row) {
    for (int column = 1; column <= vt.columns(); ++column) {
      if (row <= screen_rows && column <= screen_columns) continue;
      const char32_t c = vt.cell(row, column).character;
      if (c != 0 && c != U' ') return false;
    }
  }
  return true;
}

TEST(ProgramResize, SmallShowsOnlyTheNoticeKeysWaitAndGrownTheScreenIsRepaintedWhole) {
  const std::vector<PcKey> start = {keys::space};
  const std::vector<PcKey> typed_while_small = {keys::down, keys::enter};  // the review list
  ProgramInPty program;
  test::drive(program, start, test::console_run(start));
  ASSERT_TRUE(program.pump_until_idle());
  const Frame main_menu = test::console_run(start).waits().at(1).frame;
  const Frame review_list = test::console_run(start + typed_while_small).waits().at(3).frame;

  struct Step {
    int columns;
    int rows;
    std::vector<PcKey> keys;  // typed once the terminal has this size
    const Frame* shows;       // the screen at this size; none while the notice stands
  };
  const std::vector<Step> steps = {
      {60, 20, {}, nullptr}, {80, 25, {}, &main_menu},    {79, 25, typed_while_small, nullptr},
      {80, 24, {}, nullptr}, {100, 30, {}, &review_list},
  };
  for (const Step& step : steps) {
    const std::string size = std::to_string(step.columns) + "x" + std::to_string(step.rows);
    SCOPED_TRACE(size);
    const std::size_t before = program.output().size();
    program.resize(step.columns, step.rows);
    if (step.shows == nullptr) {
      ASSERT_TRUE(program.pump_until([&] { return notice_shown(program, size); }));
    } else {
      ASSERT_TRUE(program.pump_until([&] { return program.shows(*step.shows); }));
    }
    for (const PcKey key : step.keys) program.type(key);
    ASSERT_TRUE(program.wait_input_read());
    ASSERT_TRUE(program.pump_until_idle());
    // Exactly one screen: the notice alone, or the frame drawn as if the terminal were new.
    const std::string written = program.output().substr(before);
    if (step.shows == nullptr) {
      EXPECT_EQ(written, render_size_notice(step.columns, step.rows));
    } else {
      EXPECT_EQ(written, full_repaint(*step.shows, program.colour_mode(), step.columns, step.rows));
      EXPECT_TRUE(blank_beyond_the_screen(program));
    }
  }
}

TEST(ProgramResize, AStormOf200ResizesInASecondLosesNoKeyAndEndsOnTheRightScreen) {
  struct Size {
    int columns;
    int rows;
  };
  const std::vector<Size> sizes = {{60, 20}, {80, 25},  {132, 43}, {79, 25}, {1, 1},
                                   {80, 24}, {100, 30}, {20, 5},   {81, 26}, {80, 25}};
  const std::vector<PcKey> start = {keys::space};
  ProgramInPty program;
  test::drive(program, start, test::console_run(start));
  ASSERT_TRUE(program.pump_until_idle());

  std::vector<PcKey> typed;
  const auto storm_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    const Size& size = sizes[static_cast<std::size_t>(i) % sizes.size()];
    program.resize(size.columns, size.rows);
    if (i % 20 == 7) {
      typed.push_back(keys::down);
      program.type(typed.back());
    }
    // A resize every 5 ms, reading what comes meanwhile.
    const auto next = storm_start + (i + 1) * 5ms;
    while (std::chrono::steady_clock::now() < next) program.pump(1);
  }
  ASSERT_EQ(program.screen().columns(), 80);  // the storm ends where it began
  ASSERT_EQ(program.screen().rows(), 25);
  const ScriptDevice console = test::console_run(start + typed);
  ASSERT_EQ(console.waits().size(), start.size() + typed.size() + 1);
  const Frame& expected = console.waits().back().frame;
  ASSERT_TRUE(program.pump_until([&] { return program.shows(expected); }));
  ASSERT_TRUE(program.pump_until_idle());
  EXPECT_TRUE(program.shows(expected));

  program.type("\033");
  const int status = program.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::stty_g(program.settings_now()), test::stty_g(program.initial_settings()));
}

}  // namespace
}  // namespace gq
