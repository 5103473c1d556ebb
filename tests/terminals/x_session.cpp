/*
 * Starts programs with posix_spawn, each in a process group of its own, and builds an X session
 * out of them. XServer starts Xvfb and learns its display number through a pipe; the later steps
 * each run a command line tool to its end with that display in its environment, and read the
 * result from its output or exit status. A caller checks started() first, then waits for a window,
 * focuses it, types and takes screenshots. Failures come back as empty optionals, false or an
 * error text, not as exceptions thrown here.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace gq::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The pointers refer into `words`, which must outlive them unchanged; the null at the end is the
// terminator that argv and envp need.
std::vector<char*> c_strings(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawnp searches the PATH of the environment it is given only through the caller's,
// so the child's PATH is put in place for the search.
pid_t spawn(const std::vector<std::string>& argv, const Environment& environment,
            const posix_spawn_file_actions_t* actions) {
  // Copies, because the spawn call wants pointers to non-const characters. argv must hold at least
  // the program's name.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> arg_pointers = c_strings(args);
  std::vector<char*> env_pointers = c_strings(env);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child leader of a new group whose number is its pid, which is what lets
  // kill_all() reach its descendants. The empty mask keeps signals blocked in the caller from
  // staying blocked in the child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t pid = -1;
  if (posix_spawnp(&pid, arg_pointers[0], actions, &attributes, arg_pointers.data(),
                   env_pointers.data()) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Read once and kept, so a later change of PATH in this process is not seen.
const std::string& search_path() {
  static const std::string path = [] {
    const char* value = std::getenv("PATH");
    return std::string(value == nullptr ? "/usr/local/bin:/usr/bin:/bin" : value);
  }();
  return path;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Environment& environment)
    : pid_(spawn(argv, environment, nullptr)) {}

Process::~Process() { kill_all(); }

// The source gives up its pid, or its destructor would kill the process that has just moved.
Process::Process(Process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The process held so far ends here, before its pid is overwritten and lost.
    kill_all();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

void Process::kill_all() {
  // Needed before the negation below: kill() with 0 would signal the caller's own group, and a pid
  // of -1 would turn into process 1.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  // Reaping leaves no zombie, and the reset after it makes a second call harmless once the system
  // has given the pid to another process.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Blocks until the output is closed and the command has exited; there is no time limit.
std::optional<std::string> command_output(const std::vector<std::string>& argv,
                                          const Environment& environment) {
  std::array<int, 2> out{};
  if (pipe2(out.data(), O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output stays open across exec, while both original ends close by
  // O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawn(argv, environment, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the read loop would never see end of file.
  close(out[1]);
  std::string text;
  // The output is drained before waiting: a child that has filled the pipe cannot exit until
  // somebody reads.
  if (pid > 0) {
    std::array<char, 65536> buffer{};
    for (;;) {
      const ssize_t got = read(out[0], buffer.data(), buffer.size());
      if (got > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  close(out[0]);
  if (pid <= 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal or a non-zero status discards even the output already read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

bool programs_installed(const std::vector<std::string>& names, std::string& missing) {
  missing.clear();
  for (const std::string& name : names) {
    bool found = false;
    std::istringstream dirs(search_path());
    std::string dir;
    while (!found && std::getline(dirs, dir, ':')) {
      // Empty PATH entries are skipped rather than taken as the current directory.
      found = !dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0;
    }
    if (!found) missing += (missing.empty() ? "" : " ") + name;
  }
  return missing.empty();
}

// Outside the image the answer is 0, the same as a black pixel. Inside, in an image 640 wide, the
// pixel at 2,1 starts at byte (640 + 2) * 3 = 1926.
std::uint32_t Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) * 3;
  return static_cast<std::uint32_t>(rgb[at]) << 16 | static_cast<std::uint32_t>(rgb[at + 1]) << 8 |
         rgb[at + 2];
}

// Xvfb writes the display number it chose to the descriptor it is given, once it listens.
XServer::XServer(int width, int height) : width_(width), height_(height) {
  std::array<int, 2> ready{};
  if (pipe2(ready.data(), O_CLOEXEC) != 0) {
    error_ = "pipe2 failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The 3 must match the descriptor named after -displayfd below.
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                           "+extension", "GLX", "-noreset"},
                          {"PATH=" + search_path()}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With only Xvfb holding the write end, its early death shows as end of file instead of costing
  // the whole wait.
  close(ready[1]);
  // Owned from here on, so a server that never reports its number is still killed with this
  // object.
  server_ = Process(pid);
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  // The ten seconds apply to each byte, not to the number as a whole. A newline, end of file or a
  // timeout ends the loop.
  while (pid > 0 && poll(&wait, 1, 10'000) > 0) {
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start or gave no display number";
    return;
  }
  display_ = ":" + number;
}

Environment XServer::environment(const Environment& more) const {
  Environment environment = {"DISPLAY=" + display_, "PATH=" + search_path()};
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

// xwininfo's children of the root: `0x20000c "name": ("xterm" "XTerm")  480x325+0+0  +0+0`.
std::optional<WindowArea> XServer::await_window(int min_width, int min_height,
                                                std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  // Looks at least once, even with a limit of zero; a failed xwininfo counts as no window yet.
  do {
    if (const std::optional<std::string> tree =
            command_output({"xwininfo", "-root", "-children"}, environment())) {
      std::istringstream lines(*tree);
      std::string line;
      while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string id;
        words >> id;
        if (!id.starts_with("0x")) continue;
        // The last parenthesis, since a window's title may contain some of its own.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        WindowArea area;
        area.id = id;
        char x = 0;
        char plus = 0;
        std::istringstream geometry(line.substr(close + 1));
        // For `480x325+0+0  +0+0` this reads 480, x, 325, +, 0, +, 0 and leaves the second pair
        // unread.
        if (!(geometry >> area.width >> x >> area.height >> plus >> area.x >> plus >> area.y)) continue;
        if (area.width >= min_width && area.height >= min_height) return area;
      }
    }
    std::this_thread::sleep_for(50ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

// The pointer goes to the window's centre first, then --sync makes xdotool wait until the focus
// has changed. Neither result is checked.
void XServer::focus(const WindowArea& window) const {
  command_output({"xdotool", "mousemove", std::to_string(window.x + window.width / 2),
                  std::to_string(window.y + window.height / 2)},
                 environment());
  command_output({"xdotool", "windowfocus", "--sync", window.id}, environment());
}

// True means xdotool exited with 0, not that the program in the window has handled the key.
bool XServer::press(const std::string& keysym) const {
  return command_output({"xdotool", "key", "--delay", "0", keysym}, environment()).has_value();
}

std::optional<Image> XServer::screenshot() const {
  const std::optional<std::string> raw =
      command_output({"import", "-window", "root", "-depth", "8", "rgb:-"}, environment());
  // Three bytes a pixel without a header, so 640x480 must give exactly 921600. The check also
  // keeps Image::pixel() within the buffer.
  const std::size_t size = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3;
  if (!raw || raw->size() != size) return std::nullopt;
  Image image;
  image.width = width_;
  image.height = height_;
  image.rgb.assign(raw->begin(), raw->end());
  return image;
}

// Goes through a raw file beside the target, at `path` plus .rgb, which convert then crops and
// encodes.
bool save_png(const Image& image, const WindowArea& area, const std::string& path) {
  const std::string raw_path = path + ".rgb";
  {
    const int fd = open(raw_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written =
        write(fd, image.rgb.data(), image.rgb.size()) == static_cast<ssize_t>(image.rgb.size());
    close(fd);
    if (!written) return false;
  }
  // Raw pixels carry no dimensions, so convert has to be told the size and the depth.
  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                           std::to_string(area.x) + "+" + std::to_string(area.y);
  // -strip: no timestamps in the file, so an unchanged screen gives an unchanged file.
  const bool saved = command_output({"convert", "-size", size, "-depth", "8", "rgb:" + raw_path,
                                     "-crop", crop, "+repage", "-strip", "png:" + path},
                                    {"PATH=" + search_path()})
                         .has_value();
  // Removed whether or not convert succeeded.
  unlink(raw_path.c_str());
  return saved;
}

}  // namespace gq::test
