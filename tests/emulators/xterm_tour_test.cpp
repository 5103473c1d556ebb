// The tour in xterm.js, in every colour mode the program has and with the Linux console's
// settings: at every wait the emulator shows exactly the console's frame.

#include <gtest/gtest.h>

#include <iostream>

#include "tour.h"
#include "xterm_session.h"

namespace gq::test {
namespace {

struct Mode {
  std::string name;
  XtermSetup setup;
  ColourMode colours = ColourMode::truecolor;
  std::string keyboard;  // whose key sequences are typed, as term-keys.tsv names the terminal
};

std::vector<Mode> modes() {
  return {
      {"truecolor",
       {80, 25, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}},
       ColourMode::truecolor,
       "xterm"},
      {"256 colours", {80, 25, {{"TERM", "xterm-256color"}}}, ColourMode::xterm256, "xterm"},
      {"16 colours", {80, 25, {{"TERM", "xterm"}}}, ColourMode::ansi16, "xterm"},
      {"TERM=linux",
       {80, 25, {{"TERM", "linux"}, {"COLORTERM", "truecolor"}}},
       ColourMode::ansi16,
       "linux"},
      // As in xterm itself: the renderer adds REP and ECH.
      {"truecolor with REP and ECH",
       {80,
        25,
        {{"TERM", "xterm-256color"}, {"COLORTERM", "24bit"}, {"XTERM_VERSION", "XTerm(390)"}}},
       ColourMode::truecolor,
       "xterm"},
      // Drawn at the top-left; nothing beyond column 80 or row 25.
      {"256 colours in 100x30",
       {100, 30, {{"TERM", "xterm-256color"}}},
       ColourMode::xterm256,
       "xterm"},
  };
}

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

class XtermTour : public testing::TestWithParam<Mode> {};

TEST_P(XtermTour, EveryScreenMatchesTheConsole) {
  const Mode& mode = GetParam();
  XtermSession session(mode.setup);
  const Comparison result =
      compare_with_console(session, typed_steps(tour_keys(), mode.keyboard), mode.colours);
  std::cout << "[ xterm.js ] " << mode.name << ": " << result.frames << " frames compared, "
            << result.mismatches << " mismatches" << std::endl;
  RecordProperty("frames", static_cast<int>(result.frames));
  RecordProperty("mismatches", static_cast<int>(result.mismatches));
  EXPECT_EQ(result.frames, tour_keys().size() - 1) << "every key after the intro's";
  EXPECT_EQ(result.mismatches, 0u) << result.report;
}

std::string test_name(const testing::TestParamInfo<Mode>& info) {
  std::string name;
  for (const char c : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Modes, XtermTour, testing::ValuesIn(modes()), test_name);

}  // namespace
}  // namespace gq::test
