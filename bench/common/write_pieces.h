#pragma once
// How a terminal receives a write: the reads the far side of a pseudo-terminal needs for it,
// each write made while the reader waits, as a terminal waits for output.

#include <string>
#include <vector>

namespace gq::bench {

// Per write, the number of reads that took its bytes (1: it arrived whole).
std::vector<int> reads_per_write(const std::vector<std::string>& writes);

}  // namespace gq::bench
