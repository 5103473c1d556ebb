// The real program in a locale that is not UTF-8 (a Latin-1 locale compiled for the test):
// every cell in plain ASCII where the console has its glyph, nothing else on the wire, and at
// the end one line that says how to get the real glyphs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "console/vt/charset.h"
#include "e2e/tmux_pane.h"
#include "program_in_pty.h"

namespace gq {
namespace {

using test::ProgramInPty;

// LOCPATH and LC_ALL for the program, and back as they were after.
class Latin1Locale {
 public:
  Latin1Locale() {
    std::array<char, 64> name{};
    const std::string pattern = (std::filesystem::temp_directory_path() / "gq-locale-XXXXXX").string();
    std::copy(pattern.begin(), pattern.end(), name.begin());
    if (mkdtemp(name.data()) == nullptr) return;
    dir_ = name.data();
    const e2e::ProcessResult made =
        e2e::run_process({"localedef", "-i", "en_US", "-f", "ISO-8859-1", dir_ + "/en_US.ISO-8859-1"});
    if (made.status != 0) return;
    setenv("LOCPATH", dir_.c_str(), 1);
    setenv("LC_ALL", "en_US.ISO-8859-1", 1);
    ready_ = true;
  }
  ~Latin1Locale() {
    unsetenv("LOCPATH");
    unsetenv("LC_ALL");
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  Latin1Locale(const Latin1Locale&) = delete;
  Latin1Locale& operator=(const Latin1Locale&) = delete;
  bool ready() const { return ready_; }

 private:
  std::string dir_;
  bool ready_ = false;
};

std::vector<std::string> ascii_differences(const ProgramInPty& program, const Frame& frame) {
  std::vector<std::string> problems;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const std::uint8_t glyph = frame.cells[cell_offset(column, row)];
      const char32_t want = glyph == 0 ? U' ' : static_cast<char32_t>(ascii_glyph(glyph));
      char32_t shown = program.screen().cell(row, column).character;
      if (shown == 0) shown = U' ';
      if (shown != want) {
        problems.push_back("row " + std::to_string(row) + " column " + std::to_string(column) +
                           ": shows " + std::to_string(shown) + ", want " + std::to_string(want));
      }
    }
  }
  return problems;
}

TEST(ProgramCharset, ALatin1LocaleGetsAsciiInEveryCellAndALineOnHowToGetTheGlyphs) {
  const Latin1Locale locale;
  if (!locale.ready()) GTEST_SKIP() << "localedef could not compile en_US.ISO-8859-1 (the locales package)";
  ProgramInPty program;
  program.type(keys::space);  // past the intro
  const ScriptDevice console = test::console_run({keys::space});
  const Frame& menu = console.waits().back().frame;
  std::vector<std::string> problems;
  const bool shown = program.pump_until([&] {
    problems = ascii_differences(program, menu);
    return problems.empty();
  });
  EXPECT_TRUE(shown) << (problems.empty() ? "" : problems.front()) << " (" << problems.size()
                     << " cells differ)";
  program.type("\033");
  EXPECT_EQ(program.wait_exit(), 0);
  const std::string& out = program.output();
  EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      << "a byte that is not ASCII reached the terminal";
  bool notice = false;
  for (int row = 1; row <= program.screen().rows(); ++row)
    notice = notice || program.screen().row_text(row).find("LANG=C.UTF-8") != std::string::npos;
  EXPECT_TRUE(notice) << "no line on how to get the real glyphs";
}

// GNU screen started from a 24-bit terminal, and from an xterm: the variables it inherits
// speak of the terminal outside, which screen does not pass REP or 24-bit colour to.
TEST(ProgramCapabilities, InsideScreenInheritedVariablesBringNoRepeatAndNo24BitColour) {
  struct Case {
    std::string name;
    std::string colorterm;
    std::string xterm_version;
  };
  const std::vector<Case> cases = {
      {"started from an xterm", "", "XTerm(379)"},
      {"started from a 24-bit terminal", "truecolor", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProgramSetup setup;
    setup.term = "screen";
    setup.colorterm = c.colorterm;
    setup.xterm_version = c.xterm_version;
    ProgramInPty program(setup);
    const std::vector<PcKey> keys = {keys::space, keys::down, keys::enter};  // the review list
    test::drive(program, keys, test::console_run(keys));
    const std::string& out = program.output();
    for (std::size_t at = out.find("\033["); at != std::string::npos; at = out.find("\033[", at + 2)) {
      std::size_t end = at + 2;
      while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
      ASSERT_FALSE(end > at + 2 && end < out.size() && out[end] == 'b') << "REP at byte " << at;
    }
    EXPECT_EQ(out.find("38;2;"), std::string::npos) << "24-bit colour sent to screen";
    EXPECT_EQ(out.find("48;2;"), std::string::npos);
  }
}

}  // namespace
}  // namespace gq
