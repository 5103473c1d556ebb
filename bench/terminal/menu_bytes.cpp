// Bytes the terminal is sent for the first screens (the intro's first frame, the first main
// menu, two bar moves, an unchanged frame) and per animation step (intro frames, separator
// steps), in each colour mode, as a plain xterm-256color and as tmux (REP/ECH).

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/magazine.h"
#include "console/script_device.h"
#include "console/vt/renderer.h"

namespace {

using namespace gq;

// Keeps every frame the program shows, at key waits and at delays alike.
class FrameLog final : public ConsoleDevice {
 public:
  explicit FrameLog(ScriptDevice& inner) : inner_(inner) {}
  std::vector<Frame> delay_frames;
  std::vector<Frame> wait_frames;

  void present(const Frame& frame) override { inner_.present(frame), latest_ = frame; }
  std::optional<PcKey> wait_key() override { wait_frames.push_back(latest_); return inner_.wait_key(); }
  bool key_waiting() override { return inner_.key_waiting(); }
  void wait_ms(int ms) override { delay_frames.push_back(latest_); inner_.wait_ms(ms); }
  std::uint64_t time_seed() override { return inner_.time_seed(); }
  bool break_requested() override { return inner_.break_requested(); }
  void discard_keys() override { inner_.discard_keys(); }
  void finish(const Frame& frame) override { inner_.finish(frame); }

 private:
  ScriptDevice& inner_;
  Frame latest_{};
};

const char* mode_name(ColourMode mode) {
  return mode == ColourMode::truecolor ? "truecolor" : mode == ColourMode::xterm256 ? "256" : "16";
}

// Median and largest cost of showing each frame after the one before it.
void print_steps(const char* what, Renderer& renderer, const std::vector<Frame>& frames,
                 std::size_t first, std::size_t count) {
  std::vector<std::size_t> sizes;
  for (std::size_t i = first; i < first + count && i < frames.size(); ++i) {
    sizes.push_back(renderer.render(frames[i]).size());
  }
  std::sort(sizes.begin(), sizes.end());
  std::printf("%s: median %zu, max %zu bytes over %zu steps", what, sizes[sizes.size() / 2],
              sizes.back(), sizes.size());
}

}  // namespace

int main() {
  ScriptDevice menu_script;
  menu_script.type({keys::space, keys::down, keys::down});
  run_magazine(menu_script);

  // 100 intro frames, then the first review: its separators are 80 delays of 5 ms.
  ScriptDevice script;
  script.set_seed(5);
  script.type_at(90 * 100 - 1, keys::space);
  script.type({keys::down, keys::enter, keys::enter});
  FrameLog log(script);
  run_magazine(log);

  std::printf("%-10s %-7s %8s %10s %9s %9s %10s\n", "mode", "REP/ECH", "intro", "main menu",
              "bar move", "bar move", "unchanged");
  for (const ColourMode mode : {ColourMode::truecolor, ColourMode::xterm256, ColourMode::ansi16}) {
    for (const bool repeat_and_erase : {false, true}) {
      Renderer renderer(RenderOptions{mode, repeat_and_erase, true});
      renderer.set_terminal_size(screen_columns, screen_rows);
      std::printf("%-10s %-7s", mode_name(mode), repeat_and_erase ? "yes" : "no");
      for (const auto& wait : menu_script.waits()) {
        std::printf(" %9zu", renderer.render(wait.frame).size());
      }
      std::printf(" %9zu\n", renderer.render(menu_script.waits().back().frame).size());

      Renderer animation(RenderOptions{mode, repeat_and_erase, true});
      animation.set_terminal_size(screen_columns, screen_rows);
      animation.render(log.delay_frames.front());
      print_steps("  intro frame", animation, log.delay_frames, 1, 99);
      animation.render(log.wait_frames.at(3));  // the review list, before Enter
      std::printf("; page with the first separator step %zu",
                  animation.render(log.delay_frames.at(100)).size());
      print_steps("; separator step", animation, log.delay_frames, 101, 79);
      std::printf("\n");
    }
  }
}
