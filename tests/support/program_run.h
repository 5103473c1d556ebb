#pragma once
// Runs the whole magazine on a script of keys and keeps what it showed.

#include <vector>

#include "app/magazine.h"
#include "console/script_device.h"

namespace gq::test {

struct ProgramRun {
  ScriptDevice device;
  int exit_code = -1;

  const Frame& wait(std::size_t i) const { return device.waits().at(i).frame; }
  const Frame& last_wait() const { return device.waits().back().frame; }
  std::size_t wait_count() const { return device.waits().size(); }
};

// The first key ends the intro; the rest drive the magazine. A script that runs out ends
// the program the way a closed keyboard does (exit 255), after its last screen was recorded.
inline ProgramRun run_program(const std::vector<PcKey>& keys, std::uint64_t seed = 1) {
  ProgramRun run;
  run.device.set_seed(seed);
  run.device.type(keys);
  run.exit_code = run_magazine(run.device);
  return run;
}

}  // namespace gq::test
