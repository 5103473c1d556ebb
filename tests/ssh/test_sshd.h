#pragma once
// A private OpenSSH server for one test: Debian's own sshd with a host key, configuration and
// port of its own on 127.0.0.1. The deploy drop-in's rules for the reading account apply to
// the user running the test, who logs in with a throwaway key; the forced command is the built
// program. Nothing of the machine's own sshd or accounts is touched.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace gq::test {

struct SshdSetup {
  std::string forced_command;  // empty: the built program
  // Before the drop-in's own lines, so they win (sshd keeps the first value of a keyword).
  std::vector<std::string> global_lines;
  std::vector<std::string> match_lines;
  // NAME=value pairs sshd sets in each session (one SetEnv line: sshd keeps the first).
  std::vector<std::string> session_environment;
  // Short, so a dropped client is noticed quickly.
  int client_alive_interval = 1;
  int client_alive_count = 2;
};

// What a command printed and how it ended.
struct CommandResult {
  int status = -1;  // the wait status; -1 when it had to be killed
  std::string out;
  std::string err;
};

// Runs `argv` with standard input from /dev/null and `env` added; kills it after `limit`.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

// A connected socket to 127.0.0.1:port, or -1.
int connect_to_loopback(int port);

// Processes as /proc shows them.
struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  long cpu_ticks = 0;  // user and system time
  std::string exe;
};
std::vector<ProcessInfo> processes();
std::vector<std::string> environment_of(pid_t pid);
long rss_kb(pid_t pid);
long pss_kb(pid_t pid);

class TestSshd {
 public:
  // Why no server can run here, or empty.
  static std::string unavailable();

  explicit TestSshd(SshdSetup setup = {});
  ~TestSshd();  // stops the server and every session it still holds
  TestSshd(const TestSshd&) = delete;
  TestSshd& operator=(const TestSshd&) = delete;

  bool started() const { return pid_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }
  const std::string& user() const { return user_; }
  const std::string& forced_command() const { return forced_; }
  std::string log() const;
  // The client's options for this server: its key, known host and port, no user config.
  std::vector<std::string> client_options() const;
  // `tool` (ssh, scp, sftp) with the client options, then `arguments`.
  std::vector<std::string> client(const std::string& tool,
                                  const std::vector<std::string>& arguments) const;
  std::string destination() const { return user_ + "@127.0.0.1"; }
  // Every process below the listening server: the sessions' sshd processes and what they run.
  std::vector<ProcessInfo> session_processes() const;
  // Those running the forced command.
  std::vector<ProcessInfo> readers() const;

 private:
  void prepare(const SshdSetup& setup);
  bool start(const SshdSetup& setup);

  std::string dir_;
  std::string user_;
  std::string forced_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace gq::test
