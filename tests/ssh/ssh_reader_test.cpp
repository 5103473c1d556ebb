// The magazine served by Debian's OpenSSH with the deploy drop-in's rules: a reader's session
// through the real ssh client, every way out of the forced command, and clients that vanish
// or stall.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../terminal/program_in_pty.h"
#include "reader/article_table.h"
#include "test_sshd.h"

namespace gq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::connect_to_loopback;
using test::ProcessInfo;
using test::TestSshd;

constexpr const char* not_a_terminal = "must be started in a terminal";

#define SKIP_WITHOUT_SSHD()                                                                 \
  do {                                                                                      \
    if (const std::string why = TestSshd::unavailable(); !why.empty()) GTEST_SKIP() << why; \
  } while (false)

// The real ssh client on a pseudo-terminal of its own, asking the server for one (-tt).
test::ProgramSetup ssh_client(const TestSshd& server,
                              const std::vector<std::string>& options = {}) {
  test::ProgramSetup setup;
  setup.command = server.client("ssh", {"-tt"});
  setup.command.insert(setup.command.end(), options.begin(), options.end());
  setup.command.push_back(server.destination());
  return setup;
}

bool intro_shows(const test::ProgramInPty& client) {
  return client.screen().row_text(16).find("Glimmerquarter Issue #5") != std::string::npos;
}

// The one magazine the server runs, once it runs; 0 after `limit`.
pid_t wait_for_reader(const TestSshd& server, std::chrono::milliseconds limit = test::patience) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    const std::vector<ProcessInfo> readers = server.readers();
    if (readers.size() == 1) return readers[0].pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

// Until nothing has come for a while: the magazine waits for a key.
void pump_until_quiet(test::ProgramInPty& client) {
  const auto until = Clock::now() + test::patience;
  while (client.pump(300) && Clock::now() < until) {
  }
}

// Ended, if not yet reaped: an orphan waits for init to do that.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t close_paren = text.rfind(')');
  return close_paren == std::string::npos || text.compare(close_paren + 2, 1, "Z") == 0;
}

// Intro, main menu, the first review paged to its end, an advertisement, and out.
std::vector<PcKey> readers_path() {
  const int positions = (article_for_row(article_first_row)->length - 1760) / 80;
  std::vector<PcKey> keys = {keys::space, keys::down, keys::enter, keys::enter};
  for (int page = 0; page <= positions / 10; ++page) keys.push_back(keys::page_down);
  for (const PcKey key : {keys::end, keys::escape, keys::escape, keys::down, keys::enter,
                          keys::enter, keys::escape, keys::escape, keys::escape}) {
    keys.push_back(key);
  }
  return keys;
}

TEST(SshReader, ASessionShowsTheConsolesScreensAndItsExitStatusReachesTheClient) {
  SKIP_WITHOUT_SSHD();
  TestSshd server;
  test::ProgramSetup setup = ssh_client(server, {"-o", "SendEnv=COLORTERM"});
  setup.colorterm = "truecolor";  // reaches the magazine, which then draws in 24-bit colour
  test::ProgramInPty client(setup);
  const std::vector<PcKey> keys = readers_path();
  const ScriptDevice console = test::console_run(keys);
  ASSERT_TRUE(console.final_frame().has_value());
  // Every screen the console waited on, one key at a time.
  EXPECT_EQ(test::drive(client, keys, console, test::patience, 1),
            static_cast<int>(keys.size()) - 1);
  const int status = client.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << server.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(client.shows(*console.final_frame()));
}

TEST(SshReader, Ctrl_BackslashEndsTheMagazineAndTheClientGetsItsStatus) {
  SKIP_WITHOUT_SSHD();
  TestSshd server;
  test::ProgramInPty client(ssh_client(server));
  ASSERT_TRUE(client.pump_until([&] { return intro_shows(client); }));
  client.type("\x1c");
  const int status = client.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_NE(client.output().find("^C"), std::string::npos);
}

// Without a terminal the magazine says so and ends; whatever else was asked for never runs.
TEST(SshEscapes, NothingButTheMagazineRunsWhateverTheClientAsks) {
  SKIP_WITHOUT_SSHD();
  TestSshd server;
  const std::string marker = server.dir() + "/ran";
  const std::string bash_env = server.dir() + "/bash_env";
  std::ofstream(bash_env) << "touch " << marker << "\n";
  const std::string upload = server.dir() + "/uploaded";
  const std::string download = server.dir() + "/downloaded";
  const std::string local_file = server.dir() + "/authorized_keys";
  const std::string remote = server.destination();

  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    int exit_code;         // the magazine's 2 (not a terminal), or -1: the client's own failure
    bool magazine_speaks;  // its message reaches the client (not from a subsystem)
    std::string must_not_exist;
  };
  const std::vector<Case> cases = {
      {"a remote command", server.client("ssh", {remote, "id"}), {}, 2, true, ""},
      {"a remote shell command",
       server.client("ssh", {remote, "sh", "-c", "'touch " + marker + "'"}),
       {},
       2,
       true,
       marker},
      {"a session without a pty", server.client("ssh", {"-T", remote}), {}, 2, true, ""},
      {"the sftp subsystem", server.client("ssh", {"-s", remote, "sftp"}), {}, 2, false, ""},
      {"BASH_ENV for the login shell",
       server.client("ssh", {"-o", "SendEnv=BASH_ENV", remote, "true"}),
       {{"BASH_ENV", bash_env}},
       2,
       true,
       marker},
      {"scp upload",
       server.client("scp", {local_file, remote + ":" + upload}),
       {},
       -1,
       false,
       upload},
      {"scp upload, old protocol",
       server.client("scp", {"-O", local_file, remote + ":" + upload}),
       {},
       -1,
       false,
       upload},
      {"scp download",
       server.client("scp", {remote + ":" + local_file, download}),
       {},
       -1,
       false,
       download},
      {"sftp", server.client("sftp", {"-b", "/dev/null", remote}), {}, -1, false, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const test::CommandResult result = test::run_command(row.argv, row.env);
    ASSERT_NE(result.status, -1) << "it never ended";
    EXPECT_FALSE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
        << result.out << result.err;
    EXPECT_EQ(result.out.find("uid="), std::string::npos) << result.out;
    if (row.exit_code >= 0) {
      EXPECT_EQ(WEXITSTATUS(result.status), row.exit_code) << result.err;
    }
    if (row.magazine_speaks) {
      EXPECT_NE(result.err.find(not_a_terminal), std::string::npos) << result.err;
    }
    if (!row.must_not_exist.empty()) {
      EXPECT_FALSE(std::filesystem::exists(row.must_not_exist));
    }
    std::error_code ignored;
    std::filesystem::remove(download, ignored);  // scp may create it before it fails
  }
  const auto until = Clock::now() + test::patience;
  while (!server.session_processes().empty() && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(server.session_processes().empty());
}

int listen_on_loopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 8);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

int unused_port() {
  int port = 0;
  close(listen_on_loopback(port));
  return port;
}

// Reads until the peer closes; false if it sent anything but an end, or kept quiet.
bool closes_without_data(int fd, std::string_view first_bytes = {}) {
  if (!first_bytes.empty() && write(fd, first_bytes.data(), first_bytes.size()) < 0) return true;
  pollfd poll_fd{fd, POLLIN, 0};
  if (poll(&poll_fd, 1, static_cast<int>(test::patience.count())) <= 0) return false;
  char buffer[64];
  return read(fd, buffer, sizeof buffer) <= 0;
}

bool has_variable(const std::vector<std::string>& environment, const std::string& name) {
  return std::any_of(environment.begin(), environment.end(), [&](const std::string& variable) {
    return variable.rfind(name + "=", 0) == 0;
  });
}

// A forwarding agent for the client to offer; ends with the test.
class Agent {
 public:
  explicit Agent(const std::string& socket_path) : socket_(socket_path) {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);  // where it says how to reach it
      execl("/usr/bin/ssh-agent", "ssh-agent", "-D", "-a", socket_path.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto until = Clock::now() + test::patience;
    while (!std::filesystem::exists(socket_path) && Clock::now() < until)
      std::this_thread::sleep_for(10ms);
  }
  ~Agent() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  const std::string& socket() const { return socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

// The client asks for an agent, a display and variables that would change what the login
// shell or the dynamic loader does; the reader's process shows what it was given.
std::vector<std::string> environment_given(const TestSshd& server,
                                           const std::vector<std::string>& extra_options = {}) {
  const Agent agent(server.dir() + "/agent.sock");
  std::vector<std::string> options = {
      "-A", "-X",
      "-o", "ForwardX11Trusted=yes",
      "-o", "SendEnv=LD_PRELOAD LD_LIBRARY_PATH BASH_ENV COLORTERM"};
  options.insert(options.end(), extra_options.begin(), extra_options.end());
  test::ProgramSetup setup = ssh_client(server, options);
  setup.colorterm = "truecolor";
  // Harmless to the client itself, which inherits them.
  const std::map<std::string, std::string> sent = {{"LD_PRELOAD", "libm.so.6"},
                                                   {"LD_LIBRARY_PATH", server.dir()},
                                                   {"BASH_ENV", server.dir() + "/bash_env"},
                                                   {"DISPLAY", "127.0.0.1:79"},
                                                   {"SSH_AUTH_SOCK", agent.socket()}};
  for (const auto& [name, value] : sent) setenv(name.c_str(), value.c_str(), 1);
  test::ProgramInPty client(setup);
  for (const auto& entry : sent) unsetenv(entry.first.c_str());
  EXPECT_TRUE(client.pump_until([&] { return intro_shows(client); })) << server.log();
  const pid_t reader = wait_for_reader(server);
  EXPECT_NE(reader, 0);
  return reader == 0 ? std::vector<std::string>{} : test::environment_of(reader);
}

TEST(SshEscapes, AgentDisplayAndLoaderVariablesNeverReachTheMagazine) {
  SKIP_WITHOUT_SSHD();
  const char* refused[] = {"SSH_AUTH_SOCK", "DISPLAY", "LD_PRELOAD", "LD_LIBRARY_PATH", "BASH_ENV"};
  {
    SCOPED_TRACE("a server that allows them: the client does ask");
    test::SshdSetup allowing;
    allowing.match_lines = {"DisableForwarding no", "AllowAgentForwarding yes", "X11Forwarding yes",
                            "AcceptEnv *"};
    // The sanitizer build's program will not start with a library loaded before its runtime.
    allowing.session_environment = {"ASAN_OPTIONS=verify_asan_link_order=0"};
    TestSshd open_server(allowing);
    const std::vector<std::string> environment = environment_given(open_server);
    for (const char* name : refused) EXPECT_TRUE(has_variable(environment, name)) << name;
  }
  TestSshd server;
  const std::vector<std::string> environment = environment_given(server);
  ASSERT_FALSE(environment.empty());
  // TERM comes with the client's terminal request, COLORTERM as the one variable accepted.
  const auto has = [&](const std::string& variable) {
    return std::find(environment.begin(), environment.end(), variable) != environment.end();
  };
  EXPECT_TRUE(has("TERM=xterm-256color"));
  EXPECT_TRUE(has("COLORTERM=truecolor"));
  for (const char* name : refused) EXPECT_FALSE(has_variable(environment, name)) << name;
}

// Forwarding asked for on a live session: every channel refused and the target never reached.
TEST(SshEscapes, PortForwardingIsRefusedOnALiveSession) {
  SKIP_WITHOUT_SSHD();
  TestSshd server;
  int target_port = 0;
  const int target = listen_on_loopback(target_port);
  const std::string to_target = "127.0.0.1:" + std::to_string(target_port);
  const int local_port = unused_port();
  const int socks_port = unused_port();
  const int remote_port = unused_port();
  test::ProgramInPty client(ssh_client(
      server, {"-L", std::to_string(local_port) + ":" + to_target, "-D", std::to_string(socks_port),
               "-R", std::to_string(remote_port) + ":" + to_target}));
  ASSERT_TRUE(client.pump_until([&] { return intro_shows(client); })) << server.log();

  const int local = connect_to_loopback(local_port);
  ASSERT_GE(local, 0) << "the client should listen for -L";
  EXPECT_TRUE(closes_without_data(local, "GET / HTTP/1.0\r\n\r\n"));
  close(local);
  const int socks = connect_to_loopback(socks_port);
  ASSERT_GE(socks, 0) << "the client should listen for -D";
  // A SOCKS 5 greeting and a connect to the target; the client answers the greeting only.
  const std::uint16_t port_bytes = htons(static_cast<std::uint16_t>(target_port));
  std::string request("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11);
  request.append(reinterpret_cast<const char*>(&port_bytes), 2);
  ASSERT_EQ(write(socks, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string answer;
  pollfd poll_fd{socks, POLLIN, 0};
  for (char buffer[64]; poll(&poll_fd, 1, static_cast<int>(test::patience.count())) > 0;) {
    const ssize_t got = read(socks, buffer, sizeof buffer);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_LE(answer.size(), 2u) << "the SOCKS connect succeeded";
  close(socks);
  const int remote = connect_to_loopback(remote_port);
  EXPECT_EQ(remote, -1) << "the server listens for -R";
  if (remote >= 0) close(remote);

  pollfd pending{target, POLLIN, 0};
  EXPECT_EQ(poll(&pending, 1, 0), 0) << "a forwarded connection reached the target";
  close(target);
}

// How the reader's client goes away, and what the magazine is doing just then.
enum class Drop { killed_idle, killed_in_separators, killed_mid_frame, stalled };

struct DropCase {
  const char* what;
  Drop drop;
  std::vector<PcKey> keys_first;  // after the intro's key, in step with the console
};

TEST(SshDrops, TheMagazineEndsWithinTheClientAliveWindowAndNothingIsLeft) {
  SKIP_WITHOUT_SSHD();
  const std::vector<DropCase> cases = {
      {"killed while idle in the main menu", Drop::killed_idle, {keys::space}},
      {"killed during the separator animation",
       Drop::killed_in_separators,
       {keys::space, keys::down, keys::enter}},
      {"killed with a whole screen on its way", Drop::killed_mid_frame, {keys::space, keys::down}},
      // Stopped while something animates, sshd holds the session until the channel's window
      // (2 MiB) has gone out: it checks a client only when its own output is stuck.
      {"stopped while idle in the main menu", Drop::stalled, {keys::space}},
  };
  // Alive checks every second, two missed: a stalled client is dropped after 3 to 5 s.
  test::SshdSetup setup;
  const auto alive_window =
      std::chrono::seconds(setup.client_alive_interval * (setup.client_alive_count + 3));
  for (const DropCase& row : cases) {
    SCOPED_TRACE(row.what);
    TestSshd server(setup);
    test::ProgramInPty client(ssh_client(server));
    if (row.keys_first.empty()) {
      ASSERT_TRUE(client.pump_until([&] { return intro_shows(client); }));
    } else {
      const ScriptDevice console = test::console_run(row.keys_first);
      test::drive(client, row.keys_first, console);
      ASSERT_FALSE(testing::Test::HasFailure());
    }
    const pid_t reader = wait_for_reader(server);
    ASSERT_NE(reader, 0);
    switch (row.drop) {
      case Drop::killed_idle:
        pump_until_quiet(client);
        client.send(SIGKILL);
        break;
      case Drop::killed_in_separators:
        client.type(keys::enter);  // opens the first review: 80 separator steps of 5 ms
        std::this_thread::sleep_for(100ms);
        client.send(SIGKILL);
        break;
      case Drop::killed_mid_frame:
        client.type(keys::enter);  // the review list: a whole new picture
        client.send(SIGKILL);
        break;
      case Drop::stalled:
        pump_until_quiet(client);
        client.send(SIGSTOP);
        break;
    }
    const auto dropped = Clock::now();
    // CPU each of the session's processes used from here on, from its last sight in /proc: a
    // spinning one would take all of a core for the whole window.
    std::map<pid_t, std::pair<long, long>> ticks;  // first and last seen
    const auto sample = [&] {
      for (const ProcessInfo& process : server.session_processes()) {
        auto [entry, fresh] = ticks.try_emplace(process.pid, process.cpu_ticks, process.cpu_ticks);
        entry->second.second = process.cpu_ticks;
      }
    };
    sample();
    while (!(gone(reader) && server.session_processes().empty()) &&
           Clock::now() < dropped + alive_window + 10s) {
      std::this_thread::sleep_for(20ms);
      sample();
    }
    const auto took = Clock::now() - dropped;
    EXPECT_TRUE(gone(reader)) << "the magazine outlived its client\n" << server.log();
    EXPECT_TRUE(server.session_processes().empty()) << "something of the session is left";
    EXPECT_LE(took, alive_window + 3s)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    long used = 0;
    for (const auto& [pid, seen] : ticks) used += seen.second - seen.first;
    EXPECT_LE(used, sysconf(_SC_CLK_TCK) / 2) << "ticks used while the session ended";
    if (row.drop == Drop::stalled) {
      client.send(SIGCONT);  // it finds the connection closed
      const int status = client.wait_exit();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    }
  }
}

// Stopped while the intro animates, the client holds the session until sshd's channel window
// has gone out (minutes): meanwhile the magazine keeps animating into the buffers and nothing
// of the session takes more than its usual trickle of CPU.
TEST(SshDrops, AClientStoppedDuringTheIntroCostsTheServerNoMoreThanTheIntro) {
  SKIP_WITHOUT_SSHD();
  TestSshd server;
  test::ProgramInPty client(ssh_client(server));
  ASSERT_TRUE(client.pump_until([&] { return intro_shows(client); }));
  const pid_t reader = wait_for_reader(server);
  ASSERT_NE(reader, 0);
  client.send(SIGSTOP);
  std::map<pid_t, std::pair<long, long>> ticks;  // first and last seen
  const auto until = Clock::now() + 4s;
  while (Clock::now() < until) {
    for (const ProcessInfo& process : server.session_processes()) {
      auto [entry, fresh] = ticks.try_emplace(process.pid, process.cpu_ticks, process.cpu_ticks);
      entry->second.second = process.cpu_ticks;
    }
    std::this_thread::sleep_for(50ms);
  }
  long used = 0;
  for (const auto& [pid, seen] : ticks) used += seen.second - seen.first;
  EXPECT_LE(used, sysconf(_SC_CLK_TCK) / 2) << "ticks used in 4 s";
  // Only a session still there makes the figure mean anything.
  EXPECT_FALSE(gone(reader)) << "the session ended: sshd dropped the stalled client sooner";
  client.send(SIGCONT);
}

}  // namespace
}  // namespace gq
