// What a terminal (or whoever writes to it) can send the real program: a flood of keys, pastes
// without an end, pastes of any length. Memory stays what it was, and the keyboard answers
// again as soon as the input stops.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "console/vt/key_decoder.h"
#include "program_in_pty.h"

namespace gq {
namespace {

using namespace std::chrono_literals;
using test::ProgramInPty;

const std::vector<PcKey> to_main_menu = {keys::space};

// Growth of the peak resident memory allowed while input floods in: the program's own buffers
// are fixed, so only the allocator's slack shows. The sanitizers' shadow memory and quarantine
// grow on their own; an unbounded queue grew by hundreds of MB in seconds.
constexpr long allowed_growth_kib = GQ_SANITIZED ? 64 * 1024 : 4 * 1024;

// Escape alone, after the quiet gap that tells it from the start of a sequence, ends the
// program from the main menu; the screen is then the console's main menu with the bar where
// `downs` Down keys put it.
void expect_escape_ends_it(ProgramInPty& program, long downs) {
  ASSERT_TRUE(program.wait_input_read());
  std::this_thread::sleep_for(3 * std::chrono::milliseconds(KeyDecoder::escape_gap_ms) / 2);
  program.type(keys::escape);
  // Generous for a loaded machine; a program that queued the whole flood took minutes.
  const int status = program.wait_exit(3s);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<PcKey> keys = to_main_menu;
  keys.insert(keys.end(), static_cast<std::size_t>(downs % 4), keys::down);
  keys.push_back(keys::escape);
  const ScriptDevice console = test::console_run(keys);
  ASSERT_TRUE(console.final_frame().has_value());
  EXPECT_TRUE(program.shows(*console.final_frame())) << "keys lost or out of order";
}

// Down keys as fast as the terminal takes them for a few seconds, the screen read all the
// while: the program reads only as fast as it acts, the kernel makes the writer wait, and every
// key acts in order.
TEST(ProgramInput, AFloodOfKeysLeavesMemoryFlatAndEscapeActsRightAfter) {
  ProgramInPty program;
  test::drive(program, to_main_menu, test::console_run(to_main_menu));
  ASSERT_TRUE(program.pump_until_idle());
  const long before_kib = program.peak_memory_kib();
  ASSERT_GT(before_kib, 0);

  std::string burst;
  for (int i = 0; i < 512; ++i) burst += test::typed_bytes(keys::down);
  std::atomic<bool> stop{false};
  std::atomic<long> downs{0};
  std::thread writer([&] {
    while (!stop) {
      program.type(burst);
      downs += 512;
    }
  });
  const auto until = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < until) program.pump(5);
  stop = true;
  writer.join();
  const long after_kib = program.peak_memory_kib();
  EXPECT_LT(after_kib - before_kib, allowed_growth_kib) << "peak memory " << before_kib << " KiB before, "
                                                        << after_kib << " KiB after " << downs << " keys";
  EXPECT_GT(downs.load(), 10'000) << "the flood was too small to show anything";
  expect_escape_ends_it(program, downs);
}

// A paste whose end never comes (or comes cut short) swallows what follows only until the
// input has been quiet for a moment; a paste of many megabytes is swallowed whole, Enter and
// Escape bytes inside it included, and costs no memory.
TEST(ProgramInput, PastesAreSwallowedWholeAndOneWithoutItsEndStopsSwallowing) {
  struct Case {
    std::string name;
    std::string typed;
  };
  std::string long_paste = "\033[200~";
  while (long_paste.size() < (8u << 20)) long_paste += "\033[B\r\033 pasted text \033[20\r\n";
  long_paste += "\033[201~";
  const std::vector<Case> cases = {
      {"a paste without its end", "\033[200~some text\r\033[B"},
      {"a paste whose end is cut short", "\033[200~some text\r\033[20"},
      {"a paste of 8 MB", long_paste},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramInPty program;
    test::drive(program, to_main_menu, test::console_run(to_main_menu));
    ASSERT_TRUE(program.pump_until_idle());
    const long before_kib = program.peak_memory_kib();
    std::thread writer([&] { program.type(c.typed); });
    const auto until = std::chrono::steady_clock::now() + test::patience;
    while (program.unread_input() != 0 && std::chrono::steady_clock::now() < until) program.pump(5);
    writer.join();
    EXPECT_LT(program.peak_memory_kib() - before_kib, allowed_growth_kib);
    // The paste's own quiet gap, then typing is keys again.
    std::this_thread::sleep_for(std::chrono::milliseconds(KeyDecoder::paste_gap_ms));
    expect_escape_ends_it(program, 0);
  }
}

}  // namespace
}  // namespace gq
