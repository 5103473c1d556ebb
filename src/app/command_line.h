#pragma once
// The command line, GNU style: `--help`, `--version` and the colour choice. Anything that is
// not an option is ignored, so the program started with stray words behaves as without them.
// Parsing is pure: the caller prints and exits, before the terminal is touched.

#include <optional>
#include <span>
#include <string>

namespace gq {

enum class CommandAction {
  run,          // start the magazine
  help,         // print help_text() and exit 0
  version,      // print version_text() and exit 0
  usage_error,  // print CommandLine::error on stderr and exit 2
};

// What --colours asks for; auto leaves it to what the terminal says it can do.
enum class ColourChoice { automatic, truecolor, xterm256, ansi16 };

// What --charset asks for; auto follows the locale's character set.
enum class CharsetChoice { automatic, utf8, cp437, ascii };

struct CommandLine {
  CommandAction action = CommandAction::run;
  ColourChoice colours = ColourChoice::automatic;
  CharsetChoice charset = CharsetChoice::automatic;
  std::string error;  // usage_error: the one line to print, without its newline
};

// `arguments` without the program's name (argv + 1).
CommandLine parse_command_line(std::span<const char* const> arguments);

std::string help_text();
std::string version_text();

inline constexpr int exit_usage_error = 2;

}  // namespace gq
