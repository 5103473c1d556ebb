#pragma once
// The tour every emulator runs: every section, every article read to its end and back, every
// advertisement; and how a given terminal types each of its keys.

#include <string>
#include <string_view>
#include <vector>

#include "console/pc_key.h"

namespace gq::test {

// From the intro's key to Escape in the main menu, which ends the program with exit code 0.
std::vector<PcKey> tour_keys();

// The bytes a terminal sends for a key: the first form of reference/term-keys.tsv that this
// terminal (as the file names it: "xterm", "linux", "tmux/screen", ...) sends, or the
// character itself for a printable key.
std::string typed(PcKey key, std::string_view terminal);

}  // namespace gq::test
