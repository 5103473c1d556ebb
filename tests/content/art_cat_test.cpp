// The exported .ans files are plain terminal output: each, sent to a tmux pane by `cat`
// through a code page 437 to UTF-8 conversion (the character set a PC terminal has), shows
// the program's own picture in the top 25 rows, every cell's glyph, colours, bold and blink.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "console/cp437.h"
#include "content/content.h"
#include "e2e/tmux_pane.h"
#include "temp_dir.h"

namespace gq {
namespace {

namespace fs = std::filesystem;
using e2e::PaneColour;

constexpr std::array<std::uint32_t, 8> ansi_of_vga = {0, 4, 2, 6, 1, 5, 3, 7};

bool is_blank(std::uint8_t glyph) { return glyph == 0 || glyph == 32 || glyph == 255; }

// Every colour is named (SGR 30-37, 40-47), never left to the terminal's defaults.
bool colour_matches(const PaneColour& shown, int vga) {
  return shown.kind == PaneColour::Kind::ansi &&
         shown.value == ansi_of_vga[static_cast<std::size_t>(vga)];
}

std::vector<std::string> differences(const e2e::PaneScreen& pane, const ScreenImage& image) {
  std::vector<std::string> found = pane.problems;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const std::uint8_t glyph = image[cell_offset(column, row)];
      const std::uint8_t attribute = image[cell_offset(column, row) + 1];
      const e2e::PaneCell& cell = pane.at(column, row);
      std::string wrong;
      const char32_t want = glyph == 255 ? U'\u00A0' : cp437_to_unicode[glyph];
      if (cell.glyph != want &&
          !(is_blank(glyph) && (cell.glyph == U' ' || cell.glyph == U'\u00A0'))) {
        wrong += " glyph " + e2e::utf8(cell.glyph) + " for " + e2e::utf8(want);
      }
      // tmux leaves out the cleared cells at a row's end, which the .ans never wrote.
      if (cell.reported && !colour_matches(cell.bg, (attribute >> 4) & 7)) {
        wrong += " background " + e2e::describe(cell.bg);
      }
      if (!is_blank(glyph)) {
        if (!colour_matches(cell.fg, attribute & 7))
          wrong += " foreground " + e2e::describe(cell.fg);
        if (((cell.other_attributes & e2e::attr_bold) != 0) != ((attribute & 8) != 0))
          wrong += " bold";
        if (cell.blink != ((attribute & 0x80) != 0)) wrong += " blink";
      }
      if (wrong.empty()) continue;
      found.push_back("row " + std::to_string(row) + " column " + std::to_string(column) + ":" +
                      wrong);
    }
  }
  return found;
}

using gq::testing::TempDir;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(ArtInATerminal, CatShowsEveryExportedPicture) {
  const TempDir temp;
  ASSERT_FALSE(temp.path.empty());
  const fs::path art = temp.path / "art";
  ASSERT_EQ(std::system((quoted(GQ_CONTENTC) + " export " + quoted(GQ_CONTENT_DIR) + " " +
                         quoted(art.string()))
                            .c_str()),
            0);
  for (std::size_t n = 0; n < picture_count; ++n) {
    std::vector<fs::path> files;
    std::string prefix = n < 10 ? "0" : "";
    prefix += std::to_string(n) + "-";
    for (const auto& entry : fs::directory_iterator(art)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix) && name.ends_with(".ans")) files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u) << "picture " << n;
    SCOPED_TRACE(files[0].filename().string());
    // The pane runs this script; rows under the picture take what the SAUCE record prints.
    const fs::path script = temp.path / ("cat-" + std::to_string(n) + ".sh");
    std::ofstream(script) << "#!/bin/sh\ncat " << quoted(files[0].string())
                          << " | iconv -f CP437 -t UTF-8\n";
    fs::permissions(script, fs::perms::owner_all);
    e2e::PaneSetup setup;
    setup.rows = screen_rows + 6;
    const e2e::TmuxPane pane(script.string(), setup);
    ASSERT_TRUE(pane.started()) << pane.start_error();
    ASSERT_EQ(pane.wait_exit_code(std::chrono::seconds(10)), 0);
    std::vector<std::string> found;
    // tmux may still be drawing what cat wrote when the script ends.
    for (int attempt = 0; attempt < 50; ++attempt) {
      found = differences(pane.capture(), screen_images[n].image);
      if (found.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string shown;
    for (std::size_t k = 0; k < std::min<std::size_t>(found.size(), 10); ++k)
      shown += "\n  " + found[k];
    EXPECT_TRUE(found.empty()) << found.size() << " cells differ:" << shown;
  }
}

}  // namespace
}  // namespace gq
