// The tour in tmux, through the end-to-end harness: tmux types each key itself (send-keys
// with its key names) and after each one the pane must come to show the console's frame.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "e2e/intro_screen.h"
#include "e2e/screen_match.h"
#include "e2e/tmux_pane.h"
#include "support/program_run.h"
#include "tour.h"
#include "xterm_session.h"

namespace gq::test {
namespace {

using namespace std::chrono_literals;

// A bound for reaching a screen, not a timing claim: only a failing test waits this long.
constexpr std::chrono::milliseconds screen_limit = 5s;

struct Mode {
  std::string name;
  e2e::PaneSetup setup;
  ColourMode colours = ColourMode::truecolor;
  std::vector<std::string> arguments;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

std::vector<Mode> modes() {
  return {
      {"truecolor", {"tmux-256color", "truecolor", true}, ColourMode::truecolor, {}},
      {"256 colours", {"tmux-256color", "", true}, ColourMode::xterm256, {}},
      // tmux answers that it has 256 colours whatever TERM says: 16 only when asked for.
      {"16 colours", {"screen", "", true}, ColourMode::ansi16, {"--colours=16"}},
      {"TERM=linux", {"linux", "", true}, ColourMode::ansi16, {}},
  };
}

std::string tmux_key_name(PcKey key) {
  struct Name {
    PcKey key;
    const char* name;
  };
  static constexpr Name names[] = {
      {keys::space, "Space"},
      {keys::enter, "Enter"},
      {keys::escape, "Escape"},
      {keys::up, "Up"},
      {keys::down, "Down"},
      {keys::page_up, "PageUp"},
      {keys::page_down, "PageDown"},
      {keys::home, "Home"},
      {keys::end, "End"},
  };
  for (const Name& n : names) {
    if (n.key == key) return n.name;
  }
  throw std::runtime_error("the tour has a key without a tmux name");
}

class TmuxTour : public testing::TestWithParam<Mode> {};

TEST_P(TmuxTour, EveryScreenMatchesTheConsole) {
  const Mode& mode = GetParam();
  const std::vector<PcKey> keys = tour_keys();
  const ProgramRun expected = run_program(keys);
  ASSERT_EQ(expected.exit_code, 0);
  ASSERT_TRUE(expected.device.final_frame().has_value());

  e2e::TmuxPane pane(program_path(), mode.setup, mode.arguments);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  std::string why;
  ASSERT_TRUE(e2e::await_intro(pane, mode.colours, screen_limit, &why)) << why;

  std::size_t frames = 0;
  std::size_t mismatches = 0;
  std::string report;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    pane.send_key(tmux_key_name(keys[i]));
    if (i == 0) continue;  // the key that ends the random intro
    const bool last = i + 1 == keys.size();
    const Frame& frame = last ? *expected.device.final_frame() : expected.wait(i + 1);
    const std::vector<std::string> differences =
        e2e::await_frame(pane, frame, mode.colours, {}, nullptr, screen_limit);
    ++frames;
    if (differences.empty()) continue;
    report += "\nafter key " + std::to_string(i) + " (" + tmux_key_name(keys[i]) +
              "): " + e2e::summary(differences, 8);
    // Each mismatch waits out the limit; a few tell enough.
    if (++mismatches == 3) break;
  }
  const std::optional<int> exit_code = pane.wait_exit_code(screen_limit);
  std::cout << "[ tmux ] " << mode.name << ": " << frames << " frames compared, " << mismatches
            << " mismatches" << std::endl;
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(frames, keys.size() - 1) << "every key after the intro's";
  EXPECT_EQ(mismatches, 0u) << report;
}

std::string test_name(const testing::TestParamInfo<Mode>& info) {
  std::string name;
  for (const char c : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Modes, TmuxTour, testing::ValuesIn(modes()), test_name);

}  // namespace
}  // namespace gq::test
