// The real binary with options, started the way a script or a packager would start it: no
// terminal on any of its standard streams. Help, version and a wrong option must all work there.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gq {
namespace {

struct BinaryRun {
  int status = -1;  // exit code; -1 when it did not exit normally
  std::string out;
  std::string err;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the magazine with `arguments`, standard input from /dev/null and its output in files.
BinaryRun run_binary(const std::vector<std::string>& arguments) {
  std::string pattern = (std::filesystem::temp_directory_path() / "gq-options-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path dir = pattern;
  const std::string out_path = (dir / "out").string();
  const std::string err_path = (dir / "err").string();
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(GQ_MAGAZINE_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  BinaryRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  std::filesystem::remove_all(dir);
  return run;
}

struct Case {
  std::vector<std::string> arguments;
  int status;
  std::string out_starts;  // standard output begins so ("" : is empty)
  std::string err;         // standard error, exactly
};

TEST(ProgramOptions, EachOptionPrintsAndExitsWithoutATerminal) {
  const std::string not_a_terminal =
      "glimmerquarter: Glimmerquarter must be started in a terminal (standard input and output).\n";
  const std::string see_help = "; see 'glimmerquarter --help'\n";
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: glimmerquarter [OPTION]...\n", ""},
      {{"-h", "--bogus"}, 0, "Usage: glimmerquarter [OPTION]...\n", ""},
      {{"--version"}, 0, "glimmerquarter " GQ_VERSION "\n", ""},
      {{"-V"}, 0, "glimmerquarter " GQ_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "glimmerquarter: unknown option '--bogus'" + see_help},
      {{"--colours=8"}, 2, "",
       "glimmerquarter: invalid value '8' for --colours (use auto, truecolor, 256 or 16)" + see_help},
      // Options that let the magazine start, and words that are not options, come to the
      // terminal check as no arguments do.
      {{}, 2, "", not_a_terminal},
      {{"extra", "words"}, 2, "", not_a_terminal},
      {{"--colours=16"}, 2, "", not_a_terminal},
  };
  for (const Case& row : cases) {
    std::string shown;
    for (const std::string& argument : row.arguments) shown += argument + " ";
    SCOPED_TRACE("arguments: " + shown);
    const BinaryRun run = run_binary(row.arguments);
    EXPECT_EQ(run.status, row.status);
    if (row.out_starts.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.substr(0, row.out_starts.size()), row.out_starts);
    }
    EXPECT_EQ(run.err, row.err);
  }
}

}  // namespace
}  // namespace gq
