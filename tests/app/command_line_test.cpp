// The command line as a table: what each form asks for, and the one line a wrong one gets.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gq {
namespace {

// One command line, without the program name, and what parsing must give. The error is compared
// for every row, so it must be empty unless the action is usage_error, and the rows with an error
// also expect the colours to be automatic.
struct Case {
  std::vector<const char*> arguments;
  CommandAction action;
  ColourChoice colours;
  std::string error;  // the whole line, for usage errors
};

// Adds the parts that all error lines share, so a row states only its middle. There is no newline
// at the end: the parser's line has none.
std::string usage(const std::string& what) {
  return "glimmerquarter: " + what + "; see 'glimmerquarter --help'";
}

// Arguments are taken from left to right, and the first one that settles the action ends the
// parse: "-hx" is help, while "-xh" fails on x. A long name may be shortened while it can mean
// only one option, so "--col" is accepted although it begins both spellings of the colour option.
// A repeated option takes its last value.
TEST(CommandLine, EachFormAsksForWhatItSays) {
  using A = CommandAction;
  using C = ColourChoice;
  const std::vector<Case> cases = {
      {{}, A::run, C::automatic, ""},
      // Words that are not options change nothing.
      {{"magazine", "-"}, A::run, C::automatic, ""},
      {{"--help"}, A::help, C::automatic, ""},
      {{"-h"}, A::help, C::automatic, ""},
      {{"--version"}, A::version, C::automatic, ""},
      {{"-V"}, A::version, C::automatic, ""},
      {{"--vers"}, A::version, C::automatic, ""},
      {{"stray", "--help"}, A::help, C::automatic, ""},
      // The first of help and version wins, and nothing after it is read.
      {{"-hV"}, A::help, C::automatic, ""},
      {{"--version", "--help", "--bogus"}, A::version, C::automatic, ""},
      {{"--colours=16"}, A::run, C::ansi16, ""},
      {{"--colors=256"}, A::run, C::xterm256, ""},
      {{"--colours", "truecolor"}, A::run, C::truecolor, ""},
      {{"--col=256"}, A::run, C::xterm256, ""},
      {{"--colours=16", "--colours=auto"}, A::run, C::automatic, ""},
      // After "--" nothing is an option.
      {{"--", "--bogus", "--help"}, A::run, C::automatic, ""},
      {{"--bogus"}, A::usage_error, C::automatic, usage("unknown option '--bogus'")},
      {{"-x"}, A::usage_error, C::automatic, usage("unknown option '-x'")},
      {{"-hx"}, A::help, C::automatic, ""},
      {{"-xh"}, A::usage_error, C::automatic, usage("unknown option '-x'")},
      {{"--colours=8"}, A::usage_error, C::automatic,
       usage("invalid value '8' for --colours (use auto, truecolor, 256 or 16)")},
      {{"--colors="}, A::usage_error, C::automatic,
       usage("invalid value '' for --colors (use auto, truecolor, 256 or 16)")},
      {{"--colours"}, A::usage_error, C::automatic, usage("option '--colours' needs a value")},
      {{"--help=yes"}, A::usage_error, C::automatic, usage("option '--help' takes no value")},
      {{"--"}, A::run, C::automatic, ""},
      {{"---"}, A::usage_error, C::automatic, usage("unknown option '---'")},
  };
  for (const Case& row : cases) {
    std::string shown;
    for (const char* argument : row.arguments) shown += std::string(argument) + " ";
    // Names the row in a failure message. The trace lasts until the end of this pass of the loop.
    SCOPED_TRACE("arguments: " + shown);
    const CommandLine line = parse_command_line(row.arguments);
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.colours, row.colours);
    EXPECT_EQ(line.error, row.error);
  }
}

TEST(CommandLine, CharsetTakesUtf8Cp437AsciiOrAuto) {
  struct CharsetCase {
    std::vector<const char*> arguments;
    CommandAction action;
    CharsetChoice charset;
  };
  // "--chars" is long enough to mean only --charset, but "--c" also fits the colour option and is
  // refused. A refused or absent value leaves the choice at automatic.
  const std::vector<CharsetCase> cases = {
      {{}, CommandAction::run, CharsetChoice::automatic},
      {{"--charset=utf-8"}, CommandAction::run, CharsetChoice::utf8},
      {{"--charset", "cp437"}, CommandAction::run, CharsetChoice::cp437},
      {{"--chars=ascii", "--colours=16"}, CommandAction::run, CharsetChoice::ascii},
      {{"--charset=ascii", "--charset=auto"}, CommandAction::run, CharsetChoice::automatic},
      {{"--charset=latin1"}, CommandAction::usage_error, CharsetChoice::automatic},
      {{"--charset"}, CommandAction::usage_error, CharsetChoice::automatic},
      {{"--c=16"}, CommandAction::usage_error, CharsetChoice::automatic},  // --colours or --charset
  };
  for (const CharsetCase& row : cases) {
    std::string shown;
    for (const char* argument : row.arguments) shown += std::string(argument) + " ";
    SCOPED_TRACE("arguments: " + shown);
    const CommandLine line = parse_command_line(row.arguments);
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.charset, row.charset);
  }
  // The table checks only action and charset, so the wording is checked here once. The message
  // must list the values a user can type, such as utf-8 with its hyphen.
  EXPECT_EQ(parse_command_line(std::vector<const char*>{"--charset=latin1"}).error,
            "glimmerquarter: invalid value 'latin1' for --charset (use auto, utf-8, cp437 or ascii); "
            "see 'glimmerquarter --help'");
}

TEST(CommandLine, HelpNamesEveryOptionTheKeysAndTheManual) {
  const std::string help = help_text();
  // Each part may stand anywhere in the text, so the help can be rearranged or reworded around
  // them. The doubled backslash is one character in the text searched.
  for (const char* part : {"Usage: glimmerquarter [OPTION]...", "--help", "--version",
                           "--colours=MODE", "--colors", "--charset=SET", "Escape", "Page Up", "Ctrl+\\",
                           "man 6 glimmerquarter"}) {
    // The loop sets no trace, so the missing part is printed with the failure.
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace gq
