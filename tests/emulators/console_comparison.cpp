/*
 * Plays the same keys to the program in an emulator and to an in-process run, and compares the
 * screens. The in-process run is done first and in full, so its frames are ready when the emulator
 * reaches each wait. The first step is sent but its screen is not compared, unless it is also the
 * step that ends the program.
 */
#include "console_comparison.h"

#include "support/program_run.h"
#include "tour.h"

namespace gq::test {
namespace {

constexpr std::size_t reported_mismatches = 3;

// A key without a character is shown by its scan code: character 13 gives "13", character 0 with
// scan code 72 gives "0,72".
std::string key_text(PcKey key) {
  return key.character != 0 ? std::to_string(key.character) : "0," + std::to_string(key.scan_code);
}

}  // namespace

std::vector<KeyStep> typed_steps(const std::vector<PcKey>& keys, std::string_view terminal) {
  std::vector<KeyStep> steps;
  for (const PcKey key : keys)
    steps.push_back(KeyStep{{typed(key, terminal)}, {key}, "key " + key_text(key)});
  return steps;
}

Comparison compare_with_console(TerminalUnderTest& terminal, const std::vector<KeyStep>& steps,
                                ColourMode mode) {
  std::vector<PcKey> keys;
  for (const KeyStep& step : steps) keys.insert(keys.end(), step.keys.begin(), step.keys.end());
  const ProgramRun expected = run_program(keys);
  const bool ends = expected.exit_code == 0;  // else the script ran out and the program waits on

  Comparison result;
  const auto check = [&](const EmulatorScreen& screen, const Frame& frame,
                         const std::string& where) {
    // Mismatches are counted past the reporting limit, so the total stays right while the report
    // stays short.
    ++result.frames;
    std::vector<std::string> problems = differences(screen, frame, mode);
    if (!screen.idle) problems.insert(problems.begin(), "the program never became idle");
    if (problems.empty()) return;
    if (++result.mismatches <= reported_mismatches)
      result.report += "\n" + where + ":" + describe(problems);
  };

  if (!terminal.wait_output()) {
    result.report = "the program wrote nothing";
    ++result.mismatches;
    return result;
  }
  std::size_t keys_read = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const KeyStep& step = steps[i];
    for (std::size_t part = 0; part < step.parts.size(); ++part) {
      if (part > 0 && !terminal.wait_pending())
        result.report += "\nstep " + std::to_string(i) + ": not pending";
      terminal.send(step.parts[part]);
    }
    // Counts keys, not steps: a step whose input must be swallowed adds none and is compared with
    // the same frame as before it.
    keys_read += step.keys.size();
    const std::string where = "step " + std::to_string(i) + " (" + step.label + ")";
    if (ends && i + 1 == steps.size()) {
      const ProgramEnd end = terminal.wait_exit();
      EmulatorScreen screen = end.screen;
      // A program that has ended cannot be idle, so the flag stands for a proper end here and
      // check() reports a wrong exit code or a signal through it.
      screen.idle = end.exited && end.exit_code == expected.exit_code && end.signal_number == 0;
      check(screen, *expected.device.final_frame(), where + ", the end");
    } else if (i > 0) {
      check(terminal.wait_idle(), expected.wait(keys_read), where);
    }
  }
  return result;
}

}  // namespace gq::test
