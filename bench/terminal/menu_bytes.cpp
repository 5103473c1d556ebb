// Bytes the terminal is sent for the first screens: the intro's first frame, the first main
// menu, and two bar moves, in each colour mode, as a plain xterm-256color and as tmux.

#include <cstdio>

#include "app/magazine.h"
#include "console/script_device.h"
#include "console/terminal/renderer.h"

int main() {
  using namespace gq;
  ScriptDevice device;
  device.type({keys::space, keys::down, keys::down});
  run_magazine(device);
  std::printf("%-10s %-6s %8s %10s %9s %9s %10s\n", "mode", "REP/ECH", "intro", "main menu",
              "bar move", "bar move", "unchanged");
  for (const ColourMode mode : {ColourMode::truecolor, ColourMode::xterm256, ColourMode::ansi16}) {
    for (const bool repeat_and_erase : {false, true}) {
      Renderer renderer(RenderOptions{mode, repeat_and_erase, true});
      renderer.set_terminal_size(screen_columns, screen_rows);
      std::printf("%-10s %-6s", mode == ColourMode::truecolor ? "truecolor"
                                : mode == ColourMode::xterm256 ? "256" : "16",
                  repeat_and_erase ? "yes" : "no");
      for (const auto& wait : device.waits()) std::printf(" %9zu", renderer.render(wait.frame).size());
      std::printf(" %9zu\n", renderer.render(device.waits().back().frame).size());
    }
  }
}
