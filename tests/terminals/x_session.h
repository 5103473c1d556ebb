#pragma once
// Real terminal emulators under a private X server: the server itself (Xvfb, on a display
// number it picks), processes started with exactly the environment given, keys typed through
// the X server as a keyboard would, and screenshots read back as pixels.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gq::test {

using Environment = std::vector<std::string>;  // "NAME=value" entries

// A started process, killed (with its process group) and reaped when this goes away.
class Process {
 public:
  Process() = default;
  // Searches PATH for argv[0]; the process leads a process group of its own.
  Process(const std::vector<std::string>& argv, const Environment& environment);
  explicit Process(pid_t pid) : pid_(pid) {}
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void kill_all();

 private:
  pid_t pid_ = -1;
};

// Runs a command to its end; its standard output, or empty when it failed.
std::optional<std::string> command_output(const std::vector<std::string>& argv,
                                          const Environment& environment);

// True when every program is on PATH; else the names missing, space-separated, in `missing`.
bool programs_installed(const std::vector<std::string>& names, std::string& missing);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

  std::uint32_t pixel(int x, int y) const;  // 0xRRGGBB
};

struct WindowArea {
  std::string id;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class XServer {
 public:
  XServer(int width, int height);
  ~XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool started() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }  // ":N"
  // DISPLAY and PATH only, plus `more`.
  Environment environment(const Environment& more = {}) const;

  // The first top-level window at least `min_width` by `min_height`, once one is mapped.
  std::optional<WindowArea> await_window(int min_width, int min_height,
                                         std::chrono::milliseconds limit) const;
  // Gives the window the keyboard (there is no window manager to do it).
  void focus(const WindowArea& window) const;
  // A key by its X keysym name ("Down", "Return", "space"), pressed and released.
  bool press(const std::string& keysym) const;
  std::optional<Image> screenshot() const;

 private:
  int width_ = 0;
  int height_ = 0;
  Process server_;
  std::string display_;
  std::string error_;
};

// The part of an image inside the window, as a PNG file.
bool save_png(const Image& image, const WindowArea& area, const std::string& path);

}  // namespace gq::test
