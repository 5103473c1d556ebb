// deploy/ssh/setup on a small system of its own under a temporary directory (--root): what it
// installs, what sshd makes of it, that a second run changes nothing and --remove undoes it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "test_sshd.h"

namespace gq {
namespace {

namespace fs = std::filesystem;

const std::string setup_script = GQ_SOURCE_DIR "/deploy/ssh/setup";
const std::string program = GQ_BINARY_DIR "/glimmerquarter";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Every file and directory under `root`: its mode, owner and content; not the backups the
// account tools keep (passwd- and the like).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().string().back() == '-') continue;
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                       std::to_string(info.st_gid);
    if (entry.is_regular_file()) what.append("\n").append(read_text(entry.path()));
    found[fs::relative(entry.path(), root).string()] = what;
  }
  return found;
}

// The paths where two snapshots differ.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> paths;
  for (const auto& [path, what] : before) {
    const auto found = after.find(path);
    if (found == after.end() || found->second != what) paths.push_back(path);
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) paths.push_back(entry.first);
  }
  return paths;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
  return fields;
}

// The account's line in one of the root's account files, split at its colons.
std::vector<std::string> account_entry(const fs::path& root, const std::string& file,
                                       const std::string& user) {
  std::istringstream in(read_text(root / "etc" / file));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(user + ":", 0) == 0) {
      std::vector<std::string> fields = fields_of(line);
      if (line.back() == ':') fields.emplace_back();
      return fields;
    }
  }
  return {};
}

class SshSetup : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "setup makes accounts and root-owned files: run the test as root";
    if (access("/usr/sbin/useradd", X_OK) != 0)
      GTEST_SKIP() << "no useradd: apt-get install -y passwd";
    if (const std::string why = test::TestSshd::unavailable(); !why.empty()) GTEST_SKIP() << why;
    char pattern[] = "/tmp/gq-setup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    char work_pattern[] = "/tmp/gq-setup-sshd-XXXXXX";
    ASSERT_NE(mkdtemp(work_pattern), nullptr);
    work_ = work_pattern;
    // A system with root and one ordinary user, who is not setup's to change.
    write_text(root_ / "etc/passwd",
               "root:x:0:0:root:/root:/bin/bash\nalice:x:1000:1000::/home/alice:/bin/bash\n");
    write_text(root_ / "etc/group", "root:x:0:\nalice:x:1000:\n");
    write_text(root_ / "etc/shadow", "root:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\n");
    write_text(root_ / "etc/gshadow", "root:*::\nalice:!::\n");
    fs::copy_file("/etc/login.defs", root_ / "etc/login.defs");
    for (const char* dir :
         {"etc/ssh/sshd_config.d", "etc/security/limits.d", "usr/local/lib", "var/lib"}) {
      fs::create_directories(root_ / dir);
    }
    for (const char* file : {"etc/shadow", "etc/gshadow"})
      fs::permissions(root_ / file, fs::perms::owner_read | fs::perms::owner_write);
    fresh_ = snapshot(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  test::CommandResult setup(std::vector<std::string> options) const {
    options.insert(options.begin(), {setup_script, "--root", root_.string(), "--binary", program});
    return test::run_command(options);
  }

  // What sshd makes of the installed drop-in for a connection as `user`: its settings by name.
  std::map<std::string, std::string> sshd_settings(const std::string& user) const {
    const fs::path host_key = work_ / "host_key";
    if (!fs::exists(host_key))
      test::run_command({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key});
    write_text(work_ / "sshd_config", "Include " +
                                          (root_ / "etc/ssh/sshd_config.d/*.conf").string() +
                                          "\nHostKey " + host_key.string() + "\n");
    mkdir("/run/sshd", 0755);  // sshd insists on it, as when Debian's service starts it
    const test::CommandResult shown =
        test::run_command({"/usr/sbin/sshd", "-T", "-f", (work_ / "sshd_config").string(), "-C",
                           "user=" + user + ",host=reader,addr=127.0.0.2"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::map<std::string, std::string> settings;
    std::istringstream in(shown.out);
    for (std::string line; std::getline(in, line);) {
      const std::size_t space = line.find(' ');
      if (space != std::string::npos) settings[line.substr(0, space)] += line.substr(space + 1);
    }
    return settings;
  }

  fs::path root_;
  fs::path work_;  // sshd's own files, outside the system under test
  std::map<std::string, std::string> fresh_;
};

TEST_F(SshSetup, MakesALockedDownAccountForOpenReadingAndASecondRunChangesNothing) {
  const test::CommandResult first = setup({});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::map<std::string, std::string> installed = snapshot(root_);
  const test::CommandResult second = setup({});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(changed(installed, snapshot(root_)), std::vector<std::string>{});

  const std::vector<std::string> account = account_entry(root_, "passwd", "glimmer");
  ASSERT_EQ(account.size(), 7u);
  EXPECT_EQ(account[5], "/var/lib/glimmerquarter/glimmer");
  EXPECT_EQ(account[6], "/usr/local/lib/glimmerquarter/glimmer-shell");
  EXPECT_LT(std::stoi(account[2]), 1000) << "a system account";
  const std::vector<std::string> shadow = account_entry(root_, "shadow", "glimmer");
  ASSERT_GE(shadow.size(), 2u);
  EXPECT_EQ(shadow[1], "") << "open reading: an empty password";

  struct stat home {};
  ASSERT_EQ(stat((root_ / "var/lib/glimmerquarter/glimmer").c_str(), &home), 0);
  EXPECT_EQ(home.st_uid, 0u);
  EXPECT_EQ(home.st_mode & 0777, 0555u) << "nobody may write to the home";

  // The login shell, asked to run a command the way sshd asks it, runs the magazine instead.
  const test::CommandResult shell = test::run_command(
      {(root_ / "usr/local/lib/glimmerquarter/glimmer-shell").string(), "-c", "id"});
  ASSERT_TRUE(WIFEXITED(shell.status));
  EXPECT_EQ(WEXITSTATUS(shell.status), 2);
  EXPECT_EQ(shell.out.find("uid="), std::string::npos);
  EXPECT_NE(shell.err.find("must be started in a terminal"), std::string::npos) << shell.err;

  std::map<std::string, std::string> reader = sshd_settings("glimmer");
  EXPECT_EQ(reader["forcecommand"], program);
  EXPECT_EQ(reader["authenticationmethods"], "none");
  EXPECT_EQ(reader["permitemptypasswords"], "yes");
  EXPECT_EQ(reader["disableforwarding"], "yes");
  EXPECT_EQ(reader["acceptenv"], "COLORTERM");
  EXPECT_EQ(reader["maxsessions"], "1");
  // Every other account keeps what it had.
  std::map<std::string, std::string> other = sshd_settings("alice");
  EXPECT_EQ(other["forcecommand"], "none");
  EXPECT_EQ(other["permitemptypasswords"], "no");

  const std::string limits = read_text(root_ / "etc/security/limits.d/glimmerquarter-glimmer.conf");
  EXPECT_NE(limits.find("glimmer hard maxlogins 600\n"), std::string::npos) << limits;
  EXPECT_NE(limits.find("glimmer hard nproc 1216\n"), std::string::npos) << limits;

  const test::CommandResult removed = setup({"--remove"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(changed(fresh_, snapshot(root_)), std::vector<std::string>{});
}

TEST_F(SshSetup, KeysOnlyTakesTheOpenDoorAwayAndOpenReadingBringsItBack) {
  const fs::path keys = root_ / "readers.pub";
  write_text(
      keys,
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDq2e2n0Zg5Q0n7c0m9oVf1ZQH8i1d1m2b3c4d5e6f7g reader\n");
  const test::CommandResult keyed = setup({"--keys", keys.string()});
  ASSERT_EQ(keyed.status, 0) << keyed.err;
  std::map<std::string, std::string> reader = sshd_settings("glimmer");
  EXPECT_EQ(reader["authenticationmethods"], "publickey");
  EXPECT_EQ(reader["permitemptypasswords"], "no");
  EXPECT_EQ(reader["passwordauthentication"], "no");
  EXPECT_EQ(reader["authorizedkeysfile"], "/etc/glimmerquarter/glimmer.authorized_keys");
  EXPECT_EQ(read_text(root_ / "etc/glimmerquarter/glimmer.authorized_keys"), read_text(keys));
  EXPECT_EQ(account_entry(root_, "shadow", "glimmer").at(1), "*") << "no password can match";

  ASSERT_EQ(setup({}).status, 0);
  EXPECT_EQ(sshd_settings("glimmer")["authenticationmethods"], "none");
  EXPECT_FALSE(fs::exists(root_ / "etc/glimmerquarter/glimmer.authorized_keys"));
  ASSERT_EQ(setup({"--remove"}).status, 0);
  fs::remove(keys);
  EXPECT_EQ(changed(fresh_, snapshot(root_)), std::vector<std::string>{});
}

TEST_F(SshSetup, RefusesAnAccountItDidNotMakeAndWhatCouldChangeTheConfiguration) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"an existing ordinary account", {"--user", "alice"}},
      {"a name with a newline", {"--user", "glimmer\nForceCommand /bin/sh"}},
      {"a relative binary", {"--binary", "games/glimmerquarter"}},
      {"a binary path with a space", {"--binary", "/usr/games/glimmer quarter"}},
      {"a reader count that is not one", {"--max-readers", "300; rm"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const test::CommandResult refused = setup(row.options);
    ASSERT_TRUE(WIFEXITED(refused.status));
    EXPECT_NE(WEXITSTATUS(refused.status), 0);
    EXPECT_FALSE(refused.err.empty());
    EXPECT_EQ(changed(fresh_, snapshot(root_)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace gq
