// The real binary in a real terminal emulator: tmux runs it in an 80x25 pane, send-keys types,
// capture-pane reads the screen back. Every screen must be the one the same program shows for
// the same keys on the script device, cell for cell, in the colours of the mode it chose.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "app/magazine.h"
#include "console/cp437.h"
#include "content/content.h"
#include "reader/article_table.h"
#include "intro_screen.h"
#include "screen_match.h"
#include "support/program_run.h"
#include "tmux_pane.h"

namespace gq::e2e {
namespace {

using namespace std::chrono_literals;

// A bound for reaching a screen, not a timing claim: only a failing test waits this long.
constexpr std::chrono::milliseconds screen_limit = 5s;

struct Mode {
  PaneSetup setup;
  ColourMode colours;
};

// The keys typed so far, into the pane and into the same program on the script device.
class Walk {
 public:
  Walk(TmuxPane& pane, ColourMode mode) : pane_(pane), mode_(mode) {}

  // Types one key and waits until the pane shows the screen the program waits on after it.
  void press(std::string_view tmux_key, PcKey key) {
    SCOPED_TRACE(testing::Message() << "after key " << tmux_key << " (key " << keys_.size() + 1 << ")");
    keys_.push_back(key);
    pane_.send_key(tmux_key);
    const std::vector<std::string> differences = await_frame(pane_, expected(), mode_, {}, &shown_, screen_limit);
    EXPECT_TRUE(differences.empty()) << summary(differences);
  }

  // Types what ends the program: a key, or (empty) a break such as Ctrl+\ while the program
  // waits for a key, which on the script device is the script running out. Returns the exit
  // code once the pane has recorded it, and checks the screen left behind.
  std::optional<int> end_with(const std::function<void()>& type, std::optional<PcKey> key) {
    return end_with(type, key ? std::vector<PcKey>{*key} : std::vector<PcKey>{});
  }
  // The same for keys typed all at once.
  std::optional<int> end_with(const std::function<void()>& type, const std::vector<PcKey>& keys) {
    ScriptDevice device;
    device.type(keys_);
    device.type(keys);
    run_magazine(device);
    type();
    const std::optional<int> exit_code = pane_.wait_exit_code(screen_limit);
    EXPECT_TRUE(device.final_frame().has_value());
    const std::vector<std::string> differences =
        await_frame(pane_, device.final_frame().value_or(Frame{}), mode_, {}, &shown_, screen_limit);
    EXPECT_TRUE(differences.empty()) << "the last screen: " << summary(differences);
    return exit_code;
  }

  Frame expected() const { return test::run_program(keys_).last_wait(); }
  const PaneScreen& shown() const { return shown_; }

 private:
  TmuxPane& pane_;
  ColourMode mode_;
  std::vector<PcKey> keys_;
  PaneScreen shown_{};
};

// Main-menu row 19-22 whose label (columns 55-68) shows white on light grey, the others black
// on light grey; 0 unless exactly one does.
int menu_bar_row(const PaneScreen& screen, ColourMode mode) {
  int bar = 0;
  for (int row = 19; row <= 22; ++row) {
    bool white = true;
    bool black = true;
    for (int column = 55; column <= 68; ++column) {
      const PaneCell& cell = screen.at(column, row);
      if (cell.glyph == U' ') continue;
      white = white && cell.fg == pane_colour(mode, 15);
      black = black && cell.fg == pane_colour(mode, 0);
      if (cell.bg != pane_colour(mode, 7)) white = black = false;
    }
    if (white == black) return 0;
    if (white) {
      if (bar != 0) return 0;
      bar = row;
    }
  }
  return bar;
}

// Cells that differ between two captures.
std::vector<Cursor> changed_cells(const PaneScreen& a, const PaneScreen& b) {
  std::vector<Cursor> changed;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const PaneCell& x = a.at(column, row);
      const PaneCell& y = b.at(column, row);
      if (x.glyph != y.glyph || x.fg != y.fg || x.bg != y.bg || x.blink != y.blink) {
        changed.push_back(Cursor{column, row});
      }
    }
  }
  return changed;
}

// The intro, or a failure saying why it did not come.
std::optional<PaneScreen> expect_intro(const TmuxPane& pane, ColourMode mode) {
  std::string why;
  std::optional<PaneScreen> screen = e2e::await_intro(pane, mode, screen_limit, &why);
  if (!screen) ADD_FAILURE() << "no intro screen: " << why;
  return screen;
}

void expect_terminal_restored(const TmuxPane& pane) {
  const std::optional<std::string> before = pane.file("before");
  const std::optional<std::string> after = pane.file("after");
  ASSERT_TRUE(before && after);
  EXPECT_FALSE(before->empty());
  EXPECT_EQ(*after, *before) << "stty -g after the run differs from before it";
}

TEST(EndToEnd, IntroDancesThenTheMainMenuMovesAndEscapeEndsTheProgram) {
  // TERM names GNU screen, but tmux answers the start-up queries itself: the program knows
  // it is tmux, takes the 24-bit colour tmux vouches for and erases with its background
  // colour (cells tmux then leaves unreported are compared as blanks).
  const Mode mode{{"screen-256color", "truecolor", false}, ColourMode::truecolor};
  TmuxPane pane(GQ_MAGAZINE_BINARY, mode.setup);
  ASSERT_TRUE(pane.started()) << pane.start_error();

  // The intro: the titles and the box as on the script device, a pose inside it that changes
  // from one capture to another while nothing else does.
  const std::optional<PaneScreen> first = expect_intro(pane, mode.colours);
  ASSERT_TRUE(first.has_value());
  std::optional<PaneScreen> moved;
  // Poses are drawn at random, so two in a row may be equal; sixteen equal ones are not luck.
  for (int attempt = 0; attempt < 16 && !moved; ++attempt) {
    std::this_thread::sleep_for(300ms);
    const std::optional<PaneScreen> later = expect_intro(pane, mode.colours);
    ASSERT_TRUE(later.has_value());
    const std::vector<Cursor> changed = changed_cells(*first, *later);
    for (const Cursor& cell : changed) {
      EXPECT_TRUE(in_dance_box(cell.column, cell.row))
          << "column " << cell.column << " row " << cell.row << " changed outside the box";
    }
    if (!changed.empty()) moved = later;
  }
  EXPECT_TRUE(moved.has_value()) << "the figure never moved";

  Walk walk(pane, mode.colours);
  walk.press("Space", keys::space);
  EXPECT_EQ(menu_bar_row(walk.shown(), mode.colours), 19);
  walk.press("Down", keys::down);
  EXPECT_EQ(menu_bar_row(walk.shown(), mode.colours), 20);
  walk.press("Up", keys::up);
  EXPECT_EQ(menu_bar_row(walk.shown(), mode.colours), 19);

  const std::optional<int> exit_code = walk.end_with([&] { pane.send_key("Escape"); }, keys::escape);
  ASSERT_TRUE(exit_code.has_value()) << "the program did not end";
  EXPECT_EQ(*exit_code, 0);
  EXPECT_EQ(walk.shown().cursor, (Cursor{1, 25}));
  EXPECT_EQ(menu_bar_row(walk.shown(), mode.colours), 19) << "the main menu stays on the terminal";
  expect_terminal_restored(pane);
}

// The intro, a key to the main menu with its bar on row 19, and Escape: exit 0, the terminal
// as it was, every screen the console's in `mode`'s colours.
void expect_menu_then_escape(TmuxPane& pane, ColourMode mode) {
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(expect_intro(pane, mode).has_value());
  Walk walk(pane, mode);
  walk.press("Space", keys::space);
  EXPECT_EQ(menu_bar_row(walk.shown(), mode), 19);
  const std::optional<int> exit_code = walk.end_with([&] { pane.send_key("Escape"); }, keys::escape);
  EXPECT_EQ(exit_code, std::optional<int>(0));
  expect_terminal_restored(pane);
}

// A terminal that claims 24-bit colour: --colours alone decides the colour forms the pane sees,
// and a run without it, or with auto, keeps what the terminal claims.
TEST(EndToEnd, ColourOptionDecidesWhatReachesThePane) {
  struct Row {
    std::vector<std::string> arguments;
    ColourMode shown;
  };
  const std::vector<Row> rows = {
      {{}, ColourMode::truecolor},
      {{"--colours=auto"}, ColourMode::truecolor},
      {{"--colours=256"}, ColourMode::xterm256},
      {{"--colors=16"}, ColourMode::ansi16},
      {{"--colours", "truecolor"}, ColourMode::truecolor},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "arguments: " << testing::PrintToString(row.arguments));
    TmuxPane pane(GQ_MAGAZINE_BINARY, {"xterm-256color", "truecolor", false}, row.arguments);
    expect_menu_then_escape(pane, row.shown);
  }
}

// The files an install puts under its prefix, as the README's "Install it" table lists them;
// a row that says "when" is there only when that was built.
std::set<std::string> readme_install_list(bool web_page_built) {
  std::ifstream readme(std::string(GQ_SOURCE_DIR) + "/README.md");
  std::set<std::string> files;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) in_section = line == "## Install it";
    if (!in_section || !line.starts_with("| `")) continue;
    const std::size_t end = line.find('`', 3);
    if (end == std::string::npos) continue;
    if (line.find("when `make web`") != std::string::npos && !web_page_built) continue;
    files.insert(line.substr(3, end - 3));
  }
  return files;
}

std::set<std::string> files_under(const std::filesystem::path& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(std::filesystem::relative(entry.path(), root).string());
  }
  return files;
}

TEST(Install, TheInstalledProgramRunsAndItsManualRenders) {
  std::string pattern = (std::filesystem::temp_directory_path() / "gq-install-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path destdir = pattern;
  const ProcessResult install = run_process(
      {"env", "DESTDIR=" + destdir.string(), "cmake", "--install", GQ_BINARY_DIR, "--prefix", "/usr"});
  ASSERT_EQ(install.status, 0) << install.out;
  const std::filesystem::path prefix = destdir / "usr";

  const bool web_page_built = std::filesystem::exists(std::string(GQ_BINARY_DIR) + "/web/glimmerquarter.html");
  const std::set<std::string> listed = readme_install_list(web_page_built);
  ASSERT_FALSE(listed.empty()) << "README.md has no \"Install it\" table";
  EXPECT_EQ(files_under(prefix), listed);

  const std::string manual = (prefix / "share/man/man6/glimmerquarter.6").string();
  const ProcessResult warnings =
      run_process({"sh", "-c", "MANWIDTH=80 man --warnings -l \"$1\" 2>&1 >/dev/null", "sh", manual});
  EXPECT_EQ(warnings.status, 0);
  EXPECT_EQ(warnings.out, "") << "man --warnings";
  const ProcessResult page = run_process({"sh", "-c", "MANWIDTH=80 man -l \"$1\" | col -b", "sh", manual});
  EXPECT_NE(page.out.find("GLIMMERQUARTER(6)"), std::string::npos);
  EXPECT_NE(page.out.find("--colours=MODE"), std::string::npos);
  const ProcessResult entry = run_process(
      {"sh", "-c", "desktop-file-validate \"$1\" 2>&1", "sh", (prefix / "share/applications/glimmerquarter.desktop").string()});
  EXPECT_EQ(entry.status, 0) << entry.out;

  // The installed binary, not the build tree's.
  const Mode mode{{"xterm-256color", "", true}, ColourMode::xterm256};
  TmuxPane pane((prefix / "games/glimmerquarter").string(), mode.setup);
  expect_menu_then_escape(pane, mode.colours);
  std::filesystem::remove_all(destdir);
}

// Code page 437 text as the pane must show it.
std::u32string unicode(std::string_view cp437) {
  std::u32string text;
  for (const char c : cp437) text += cp437_to_unicode[static_cast<std::uint8_t>(c)];
  return text;
}

std::u32string shown_text(const PaneScreen& screen, int row, int from, int to) {
  std::u32string text;
  for (int column = from; column <= to; ++column) text += screen.at(column, row).glyph;
  return text;
}

TEST(EndToEnd, ReaderScrollsAReviewToItsEndAndTwoEscapesLeadBackToTheMainMenu) {
  const Mode mode{{"xterm-256color", "", true}, ColourMode::xterm256};
  TmuxPane pane(GQ_MAGAZINE_BINARY, mode.setup);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(expect_intro(pane, mode.colours).has_value());

  Walk walk(pane, mode.colours);
  walk.press("Space", keys::space);
  walk.press("Down", keys::down);
  walk.press("Enter", keys::enter);  // the review list, bar on its first title
  walk.press("Enter", keys::enter);  // the first review
  // A line at a time, ten at a time, then to the end: the scroll region at work.
  for (int k = 0; k < 3; ++k) walk.press("Down", keys::down);
  walk.press("PageDown", keys::page_down);
  walk.press("End", keys::end);

  // The deepest view: the marker in window row 15 and, below nothing, the review's last line
  // but one (its last line never shows).
  const ArticleEntry review = article_table[0];
  const int last_shown = first_store_line(review) + line_count(review) - 2;
  const std::string_view line(reinterpret_cast<const char*>(text_store.data()) +
                                  static_cast<std::ptrdiff_t>((last_shown - 1) * text_store_line_length),
                              text_store_line_length);
  const PaneScreen& end = walk.shown();
  for (int row = 8; row <= 22; ++row) {
    EXPECT_EQ(end.at(3, row).glyph == U'\u2588', row == 22) << "marker column, row " << row;
  }
  EXPECT_EQ(shown_text(end, 22, 4, 80), unicode(line.substr(3)));
  EXPECT_EQ(shown_text(end, 22, 1, 2), unicode(line.substr(0, 2)));
  EXPECT_EQ(end.cursor, (Cursor{3, 22}));

  walk.press("Escape", keys::escape);  // the list, bar where it was
  walk.press("Escape", keys::escape);
  EXPECT_EQ(menu_bar_row(walk.shown(), mode.colours), 20);
}

// Two Escapes in one write, as tmux hands over Escape pressed twice quickly or held down: on
// the Introduction page the first leads back to the main menu and the second ends the program.
TEST(EndToEnd, TwoEscapesTogetherAreTwoPresses) {
  const Mode mode{{"xterm-256color", "", true}, ColourMode::xterm256};
  TmuxPane pane(GQ_MAGAZINE_BINARY, mode.setup);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(expect_intro(pane, mode.colours).has_value());

  Walk walk(pane, mode.colours);
  walk.press("Space", keys::space);
  walk.press("Enter", keys::enter);  // the Introduction, under the bar at first
  const std::optional<int> exit_code =
      walk.end_with([&] { pane.send_hex("1b 1b"); }, {keys::escape, keys::escape});
  ASSERT_TRUE(exit_code.has_value()) << "the program did not end";
  EXPECT_EQ(*exit_code, 0);
}

TEST(EndToEnd, BoardListOpensABlinkingAdvertisementAndLeadsBack) {
  // tmux answers for itself, and has 256 colours whatever TERM says.
  const Mode mode{{"screen", "", true}, ColourMode::xterm256};
  TmuxPane pane(GQ_MAGAZINE_BINARY, mode.setup);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(expect_intro(pane, mode.colours).has_value());

  Walk walk(pane, mode.colours);
  walk.press("Space", keys::space);
  walk.press("Down", keys::down);
  walk.press("Down", keys::down);
  walk.press("Enter", keys::enter);  // the board list
  walk.press("Up", keys::up);        // wraps to the last board
  walk.press("Enter", keys::enter);  // its advertisement, the one with blinking cells
  int blinking = 0;
  for (const PaneCell& cell : walk.shown().cells) blinking += cell.blink && cell.glyph != U' ' ? 1 : 0;
  EXPECT_GT(blinking, 0) << "the blinking cells show steady";
  walk.press("Escape", keys::escape);  // the list again
  walk.press("Escape", keys::escape);
  EXPECT_EQ(menu_bar_row(walk.shown(), mode.colours), 21);
}

TEST(EndToEnd, ControlBackslashEndsWithCaretCAndRestoresTheTerminal) {
  const Mode mode{{"xterm-256color", "24bit", true}, ColourMode::truecolor};
  TmuxPane pane(GQ_MAGAZINE_BINARY, mode.setup);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(expect_intro(pane, mode.colours).has_value());

  Walk walk(pane, mode.colours);
  walk.press("Space", keys::space);
  walk.press("Down", keys::down);
  // Byte 28 is the terminal's quit character: a SIGQUIT, which the magazine takes as Ctrl-Break.
  const std::optional<int> exit_code = walk.end_with([&] { pane.send_hex("1c"); }, std::nullopt);
  ASSERT_TRUE(exit_code.has_value()) << "the program did not end";
  EXPECT_EQ(*exit_code, 255);
  // Written where the cursor stood, after the bar on Ware Reviews; then a line end.
  EXPECT_EQ(shown_text(walk.shown(), 20, 69, 70), U"^C");
  EXPECT_EQ(walk.shown().cursor, (Cursor{1, 21}));
  expect_terminal_restored(pane);
}

}  // namespace
}  // namespace gq::e2e
