// Walks the real binary in tmux to every picture, a review page and the intro, and writes each
// screen as tmux reports it (glyphs, 24-bit colours, blink, cursor) to a .cells file that
// render_screens.py turns into a PNG. Each shot is taken once the pane shows what the program
// shows for the same keys on the script device; a shot that never does is still written, and
// the tool then says so and fails.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/pc_key.h"
#include "e2e/intro_screen.h"
#include "e2e/screen_match.h"
#include "support/program_run.h"
#include "e2e/tmux_pane.h"

namespace gq::e2e {
namespace {

struct Step {
  const char* tmux_key = nullptr;
  PcKey key{};
  const char* shot = nullptr;  // the file name of the screen this key leads to, if any
};

// From the main menu (bar on row 19) round every section and back.
const std::vector<Step>& tour() {
  static const std::vector<Step> steps = {
      {"Space", keys::space, "picture-0-main-menu"},
      {"Enter", keys::enter, "picture-2-introduction"},
      {"Escape", keys::escape, nullptr},
      {"Down", keys::down, nullptr},
      {"Enter", keys::enter, "picture-1-review-list"},
      {"Enter", keys::enter, "review-page"},
      {"Escape", keys::escape, nullptr},
      {"Escape", keys::escape, nullptr},
      {"Down", keys::down, nullptr},
      {"Enter", keys::enter, "picture-4-board-list"},
      {"Enter", keys::enter, "picture-5-board-ad"},
      {"Escape", keys::escape, nullptr},
      {"Down", keys::down, nullptr},
      {"Enter", keys::enter, "picture-6-board-ad"},
      {"Escape", keys::escape, nullptr},
      {"Down", keys::down, nullptr},
      {"Enter", keys::enter, "picture-7-board-ad"},
      {"Escape", keys::escape, nullptr},
      {"Down", keys::down, nullptr},
      {"Enter", keys::enter, "picture-8-board-ad"},
      {"Escape", keys::escape, nullptr},
      {"Down", keys::down, nullptr},
      {"Enter", keys::enter, "picture-9-board-ad"},
      {"Escape", keys::escape, nullptr},
      {"Escape", keys::escape, nullptr},
      {"Down", keys::down, nullptr},
      {"Enter", keys::enter, "picture-3-credits"},
      {"Escape", keys::escape, nullptr},
      {"Escape", keys::escape, nullptr},
  };
  return steps;
}

// "-" where tmux reported no colour: a cell erased in the terminal's own colours.
std::string hex_colour(const PaneColour& colour) {
  if (colour.kind != PaneColour::Kind::rgb) return "-";
  char text[8];
  std::snprintf(text, sizeof text, "%06X", colour.value);
  return text;
}

// One line per cell, row by row: code point, foreground, background, blink.
bool write_cells(const std::filesystem::path& file, const PaneScreen& screen) {
  std::ofstream out(file);
  out << "# glimmerquarter screen: 80x25 cells, each: code point, fg, bg (RRGGBB), blink\n"
      << "cursor " << screen.cursor.column << ' ' << screen.cursor.row << ' ' << (screen.cursor_visible ? 1 : 0)
      << '\n';
  for (const PaneCell& cell : screen.cells) {
    char code[16];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(cell.glyph));
    out << code << ' ' << hex_colour(cell.fg) << ' ' << hex_colour(cell.bg) << ' ' << (cell.blink ? 1 : 0) << '\n';
  }
  return static_cast<bool>(out);
}

int run(const std::filesystem::path& out_dir) {
  std::filesystem::create_directories(out_dir);
  // 24-bit colour, and without $TMUX every cell is printed, so every cell's colours come back.
  const PaneSetup setup{"xterm-256color", "truecolor", false};
  constexpr ColourMode mode = ColourMode::truecolor;
  TmuxPane pane(GQ_MAGAZINE_BINARY, setup);
  if (!pane.started()) {
    std::fprintf(stderr, "screens: %s\n", pane.start_error().c_str());
    return 1;
  }
  int failures = 0;
  const auto shoot = [&](const char* name, const PaneScreen& screen, const std::string& why) {
    if (!why.empty()) {
      std::fprintf(stderr, "screens: %s differs from the script device: %s\n", name, why.c_str());
      ++failures;
    }
    if (!write_cells(out_dir / (std::string(name) + ".cells"), screen)) ++failures;
    std::printf("%s\n", name);
  };

  std::string why;
  const std::optional<PaneScreen> intro = await_intro(pane, mode, std::chrono::seconds(5), &why);
  shoot("intro", intro.value_or(pane.capture()), intro ? std::string() : why);

  std::vector<PcKey> typed;
  for (const Step& step : tour()) {
    typed.push_back(step.key);
    pane.send_key(step.tmux_key);
    PaneScreen shown;
    const std::vector<std::string> differences =
        await_frame(pane, test::run_program(typed).last_wait(), mode, {}, &shown);
    if (step.shot != nullptr) {
      shoot(step.shot, shown, differences.empty() ? std::string() : summary(differences));
    } else if (!differences.empty()) {
      std::fprintf(stderr, "screens: lost the way after key %zu: %s\n", typed.size(), summary(differences).c_str());
      return 1;
    }
  }
  const std::optional<int> exit_code = pane.wait_exit_code(std::chrono::seconds(5));
  if (exit_code != 0) {
    std::fprintf(stderr, "screens: the magazine did not end with exit code 0\n");
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace gq::e2e

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  return gq::e2e::run(argv[1]);
}
