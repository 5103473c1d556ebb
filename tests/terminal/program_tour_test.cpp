// The full tour on the real program under valgrind's memcheck, in step with the console's
// own screens: no invalid access, no use of an uninitialised value, no leak.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "program_in_pty.h"

namespace gq {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProgramTour, TheFullTourIsCleanUnderMemcheck) {
  if (GQ_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
  ASSERT_EQ(system("command -v valgrind >/dev/null"), 0) << "apt-get install -y valgrind";
  const std::string log = std::string(GQ_BINARY_DIR) + "/memcheck-tour.log";
  test::ProgramSetup setup;
  setup.colorterm = "truecolor";
  setup.wrapper = {"/usr/bin/env", "valgrind", "--tool=memcheck", "--error-exitcode=99",
                   "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
                   "--log-file=" + log};
  const std::vector<PcKey> tour = test::full_tour();
  const ScriptDevice console = test::console_run(tour);
  ASSERT_TRUE(console.final_frame().has_value());
  test::ProgramInPty program(setup);
  // Every screen the console waited on, one key at a time.
  const int compared = test::drive(program, tour, console, 120s, 1);
  EXPECT_EQ(compared, static_cast<int>(tour.size()) - 1);
  const int status = program.wait_exit(120s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(log);
  EXPECT_TRUE(program.shows(*console.final_frame()));
  EXPECT_NE(read_file(log).find("ERROR SUMMARY: 0 errors"), std::string::npos) << read_file(log);
}

}  // namespace
}  // namespace gq
