#include "test_sshd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gq::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* sshd_path = "/usr/sbin/sshd";
constexpr const char* drop_in_path = GQ_SOURCE_DIR "/deploy/ssh/glimmerquarter.conf";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
  const int fd = connect_to_loopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

void make_key(const std::string& path) {
  const CommandResult made =
      run_command({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path});
  if (made.status != 0) throw std::runtime_error("ssh-keygen failed: " + made.err);
}

// The drop-in's lines before its Match block (every account's) and inside it (the reader's).
struct DropIn {
  std::vector<std::string> global;
  std::vector<std::string> reader;
};

// The reader's ForceCommand becomes `forced`: the drop-in must have one.
DropIn read_drop_in(const std::string& forced) {
  std::istringstream in(read_text(drop_in_path));
  DropIn drop_in;
  bool in_match = false;
  bool forces = false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, 6, "Match ") == 0) {
      if (in_match || line.substr(start) != "Match User glimmer") {
        throw std::runtime_error("the drop-in should hold one block, Match User glimmer: " + line);
      }
      in_match = true;
      continue;
    }
    std::string setting = line.substr(start);
    if (in_match && setting.rfind("ForceCommand ", 0) == 0) {
      setting = "ForceCommand " + forced;
      forces = true;
    }
    (in_match ? drop_in.reader : drop_in.global).push_back(setting);
  }
  if (!in_match || !forces)
    throw std::runtime_error("the drop-in has no Match block with a ForceCommand");
  return drop_in;
}

long field_as_long(const std::vector<std::string>& fields, std::size_t index) {
  return index < fields.size() ? std::strtol(fields[index].c_str(), nullptr, 10) : 0;
}

bool below(pid_t pid, pid_t ancestor, const std::map<pid_t, pid_t>& parents) {
  for (int depth = 0; depth < 64; ++depth) {
    const auto found = parents.find(pid);
    if (found == parents.end()) return false;
    pid = found->second;
    if (pid == ancestor) return true;
  }
  return false;
}

long smaps_total_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) == 0)
      total += std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return total;
}

}  // namespace

int connect_to_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds limit) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    setsid();  // no controlling terminal: what ssh does without one
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  CommandResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto until = Clock::now() + limit;
  int open_pipes = 2;
  bool killed = false;
  while (open_pipes > 0) {
    if (Clock::now() > until && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = killed ? -1 : status;
  return result;
}

std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text("/proc/" + name + "/stat");
    const std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 13) continue;
    ProcessInfo info;
    info.pid = static_cast<pid_t>(std::stol(name));
    info.state = fields[0][0];
    info.parent = static_cast<pid_t>(field_as_long(fields, 1));
    info.cpu_ticks = field_as_long(fields, 11) + field_as_long(fields, 12);  // utime, stime
    std::error_code ignored;
    info.exe = std::filesystem::read_symlink(entry.path() / "exe", ignored).string();
    found.push_back(info);
  }
  return found;
}

std::vector<std::string> environment_of(pid_t pid) {
  const std::string text = read_text("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> variables;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    variables.push_back(text.substr(start, end - start));
  }
  return variables;
}

long rss_kb(pid_t pid) { return smaps_total_kb(pid, "Rss:"); }
long pss_kb(pid_t pid) { return smaps_total_kb(pid, "Pss:"); }

std::string TestSshd::unavailable() {
  if (access(sshd_path, X_OK) != 0) return "no OpenSSH server: apt-get install -y openssh-server";
  for (const char* tool : {"/usr/bin/ssh", "/usr/bin/scp", "/usr/bin/ssh-keygen"}) {
    if (access(tool, X_OK) != 0)
      return std::string("no ") + tool + ": apt-get install -y openssh-client";
  }
  return "";
}

TestSshd::TestSshd(SshdSetup setup) {
  char pattern[] = "/tmp/gq-sshd-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  try {
    prepare(setup);
  } catch (...) {
    // No destructor runs after a constructor throws.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    throw;
  }
}

void TestSshd::prepare(const SshdSetup& setup) {
  const passwd* me = getpwuid(getuid());
  if (me == nullptr) throw std::runtime_error("the test's user has no account entry");
  user_ = me->pw_name;
  char binary[PATH_MAX];
  if (realpath(GQ_BINARY_DIR "/glimmerquarter", binary) == nullptr)
    throw std::runtime_error("no built program");
  forced_ = setup.forced_command.empty() ? std::string(binary) : setup.forced_command;
  // sshd started as root will not run without the directory its unprivileged half is
  // confined to; Debian's service creates it the same way when it starts.
  if (geteuid() == 0) mkdir("/run/sshd", 0755);
  make_key(dir_ + "/host_key");
  make_key(dir_ + "/client_key");
  write_text(dir_ + "/authorized_keys", read_text(dir_ + "/client_key.pub"));
  for (int attempt = 0; attempt < 5 && !start(setup); ++attempt) {
  }
  if (pid_ <= 0) throw std::runtime_error("sshd did not start:\n" + log());
}

bool TestSshd::start(const SshdSetup& setup) {
  port_ = free_port();
  const DropIn drop_in = read_drop_in(forced_);
  std::ostringstream config;
  config
      << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
      << "HostKey " << dir_ << "/host_key\nPidFile " << dir_ << "/sshd.pid\n"
      << "AuthorizedKeysFile " << dir_
      << "/authorized_keys\n"
      // The key file's directory is under /tmp, which anyone may write to.
      << "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
      << "PermitRootLogin prohibit-password\nPrintMotd no\nPrintLastLog no\nLogLevel VERBOSE\n"
      // A subsystem the client could ask for, were it not for the forced command.
      << "Subsystem sftp internal-sftp\n";
  for (const std::string& line : setup.global_lines) config << line << '\n';
  for (const std::string& line : drop_in.global) config << line << '\n';
  config << "Match User " << user_ << '\n'
         << "  AuthenticationMethods publickey\n  PubkeyAuthentication yes\n"
         << "  ClientAliveInterval " << setup.client_alive_interval << '\n'
         << "  ClientAliveCountMax " << setup.client_alive_count
         << '\n'
         // The test user's login shell runs the forced command; bash would read the user's own
         // rc files first when run by sshd, unless it counts itself nested. The reading
         // account's shell reads none.
         << "  SetEnv SHLVL=1";
  for (const std::string& variable : setup.session_environment) config << ' ' << variable;
  config << '\n';
  for (const std::string& line : setup.match_lines) config << "  " << line << '\n';
  for (const std::string& line : drop_in.reader) config << "  " << line << '\n';
  write_text(dir_ + "/sshd_config", config.str());
  write_text(dir_ + "/known_hosts",
             "[127.0.0.1]:" + std::to_string(port_) + " " + read_text(dir_ + "/host_key.pub"));

  const std::string config_path = dir_ + "/sshd_config";
  const std::string log_path = dir_ + "/sshd.log";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    // Where a subsystem's error output goes: it never reaches the client.
    const int errors = open((dir_ + "/sshd.stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(errors, STDERR_FILENO);
    execl(sshd_path, sshd_path, "-D", "-f", config_path.c_str(), "-E", log_path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto until = Clock::now() + 10s;
  while (Clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return false;  // the port was taken meanwhile, or worse
    if (accepts_connections(port_)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

TestSshd::~TestSshd() {
  if (pid_ > 0) {
    for (const ProcessInfo& process : session_processes()) kill(process.pid, SIGKILL);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TestSshd::log() const { return read_text(dir_ + "/sshd.log"); }

std::vector<std::string> TestSshd::client_options() const {
  return {"-F", "/dev/null",
          "-i", dir_ + "/client_key",
          "-o", "IdentitiesOnly=yes",
          "-o", "UserKnownHostsFile=" + dir_ + "/known_hosts",
          "-o", "StrictHostKeyChecking=yes",
          "-o", "BatchMode=yes",
          "-o", "LogLevel=ERROR",
          "-o", "ConnectTimeout=10"};
}

std::vector<std::string> TestSshd::client(const std::string& tool,
                                          const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/bin/" + tool};
  const std::vector<std::string> options = client_options();
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {tool == "ssh" ? "-p" : "-P", std::to_string(port_)});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::vector<ProcessInfo> TestSshd::session_processes() const {
  const std::vector<ProcessInfo> all = processes();
  std::map<pid_t, pid_t> parents;
  for (const ProcessInfo& process : all) parents[process.pid] = process.parent;
  std::vector<ProcessInfo> found;
  for (const ProcessInfo& process : all) {
    if (below(process.pid, pid_, parents)) found.push_back(process);
  }
  return found;
}

std::vector<ProcessInfo> TestSshd::readers() const {
  std::vector<ProcessInfo> found;
  for (const ProcessInfo& process : session_processes()) {
    if (process.exe == forced_) found.push_back(process);
  }
  return found;
}

}  // namespace gq::test
