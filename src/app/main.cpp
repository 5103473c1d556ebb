// Glimmerquarter issue 5: the disk magazine in a terminal.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <span>

#include "command_line.h"
#include "console/terminal/terminal_device.h"
#include "magazine.h"

namespace {

// The colours the reader asked for win over whatever the terminal and its description say;
// the rest is decided once the terminal has answered the start-up queries.
std::optional<gq::ColourMode> forced_colours(gq::ColourChoice colours) {
  switch (colours) {
    case gq::ColourChoice::automatic:
      break;
    case gq::ColourChoice::truecolor:
      return gq::ColourMode::truecolor;
    case gq::ColourChoice::xterm256:
      return gq::ColourMode::xterm256;
    case gq::ColourChoice::ansi16:
      return gq::ColourMode::ansi16;
  }
  return std::nullopt;
}

std::optional<gq::Charset> forced_charset(gq::CharsetChoice charset) {
  switch (charset) {
    case gq::CharsetChoice::automatic:
      break;
    case gq::CharsetChoice::utf8:
      return gq::Charset::utf8;
    case gq::CharsetChoice::cp437:
      return gq::Charset::cp437;
    case gq::CharsetChoice::ascii:
      return gq::Charset::ascii;
  }
  return std::nullopt;
}

gq::TerminalOptions terminal_options(const gq::CommandLine& line) {
  gq::TerminalOptions options =
      gq::terminal_options_for(gq::TerminalEnvironment::of_process(), {},
                               forced_colours(line.colours), forced_charset(line.charset));
  options.probe = true;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // The character set of the reader's locale decides how glyphs are written.
  std::setlocale(LC_CTYPE, "");
  const gq::CommandLine line =
      gq::parse_command_line(std::span<const char* const>(argv + 1, argv + argc));
  switch (line.action) {
    case gq::CommandAction::help:
      std::fputs(gq::help_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case gq::CommandAction::version:
      std::fputs(gq::version_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case gq::CommandAction::usage_error:
      std::fprintf(stderr, "%s\n", line.error.c_str());
      return gq::exit_usage_error;
    case gq::CommandAction::run:
      break;
  }
  try {
    std::string notice;
    int code = 0;
    {
      gq::TerminalDevice terminal(STDIN_FILENO, STDOUT_FILENO, terminal_options(line));
      code = gq::run_magazine(terminal);
      notice = terminal.options().charset_notice;
    }
    // After the terminal is restored: how to see the real glyphs, where they were not drawn.
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    return code;
  } catch (const gq::NotATerminal& error) {
    std::fprintf(stderr, "glimmerquarter: %s\n", error.what());
    return gq::exit_usage_error;
  } catch (const std::exception& error) {
    // Caught so the terminal guard unwinds and the settings come back before the message.
    std::fprintf(stderr, "glimmerquarter: %s\n", error.what());
    return 1;
  }
}
