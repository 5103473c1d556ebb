/*
 * Turns the argument list into one CommandLine value, without printing or exiting. The main loop
 * sends each argument to the long or the short parser; these look the name up in a table, fetch a
 * value if the option takes one, and let apply() record the result. The parsers share the loop's
 * index, so that a value standing in the next argument is skipped, and the line being built, which
 * a failure replaces whole. False from a helper means that the line already holds the error.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace gq {
namespace {

enum class Option { help, version, colours, charset };

// Several forms may share one Option; find_long relies on this to tell two spellings of one option
// from a real ambiguity.
struct OptionForm {
  std::string_view long_name;
  char short_name = 0;  // 0: long form only
  Option option = Option::help;
  bool takes_value = false;
};

// Both spellings of the colour option, so that neither side of the Atlantic has to guess.
constexpr std::array<OptionForm, 5> option_forms = {{
    {"help", 'h', Option::help, false},
    {"version", 'V', Option::version, false},
    {"colours", 0, Option::colours, true},
    {"colors", 0, Option::colours, true},
    {"charset", 0, Option::charset, true},
}};

struct ColourValue {
  std::string_view word;
  ColourChoice choice = ColourChoice::automatic;
};

constexpr std::array<ColourValue, 4> colour_values = {{
    {"auto", ColourChoice::automatic},
    {"truecolor", ColourChoice::truecolor},
    {"256", ColourChoice::xterm256},
    {"16", ColourChoice::ansi16},
}};

struct CharsetValue {
  std::string_view word;
  CharsetChoice choice = CharsetChoice::automatic;
};

constexpr std::array<CharsetValue, 4> charset_values = {{
    {"auto", CharsetChoice::automatic},
    {"utf-8", CharsetChoice::utf8},
    {"cp437", CharsetChoice::cp437},
    {"ascii", CharsetChoice::ascii},
}};

std::string join(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

// The one line a wrong command line gets: what is wrong, and where help is.
CommandLine failure(std::initializer_list<std::string_view> what) {
  // Starts from a fresh line, so colour and charset choices made by earlier arguments are dropped
  // when the caller assigns the result.
  CommandLine line;
  line.action = CommandAction::usage_error;
  // The inner join's string lives until the end of this full expression, so the view of it in the
  // list stays valid while the outer join copies it.
  line.error = join({"glimmerquarter: ", join(what), "; see 'glimmerquarter --help'"});
  return line;
}

// The option a long name stands for: the name itself, or a prefix of names that all mean
// the same option (GNU's abbreviations: --vers, --col=16).
const OptionForm* find_long(std::string_view name, bool& ambiguous) {
  // An exact name returns at once. Otherwise "col" matches colours and colors, which mean the same
  // option, and yields the first; "c" also matches charset and is ambiguous. An empty name, as in
  // "--=16", matches nothing. The flag matters only when the result is null.
  const OptionForm* found = nullptr;
  ambiguous = false;
  for (const OptionForm& form : option_forms) {
    if (form.long_name == name) return &form;
    if (!name.empty() && form.long_name.starts_with(name)) {
      if (found != nullptr && found->option != form.option) ambiguous = true;
      if (found == nullptr) found = &form;
    }
  }
  return ambiguous ? nullptr : found;
}

const OptionForm* find_short(char name) {
  // Long-only forms hold 0 here, which no letter matches: arguments are C strings and cannot
  // contain a zero byte.
  const auto* form = std::find_if(option_forms.begin(), option_forms.end(),
                                  [&](const OptionForm& s) { return s.short_name == name; });
  return form == option_forms.end() ? nullptr : form;
}

// Applies one option to the line being built; false (with line.error set) when it is wrong.
bool apply(const OptionForm& form, std::string_view value, CommandLine& line) {
  switch (form.option) {
    case Option::help:
      line.action = CommandAction::help;
      return true;
    case Option::version:
      line.action = CommandAction::version;
      return true;
    case Option::colours: {
      // The word must match in full; unlike option names, values cannot be shortened. An empty
      // value, from "--colours=", is refused here too.
      const auto* match = std::find_if(colour_values.begin(), colour_values.end(),
                                       [&](const ColourValue& v) { return v.word == value; });
      if (match == colour_values.end()) {
        line = failure({"invalid value '", value, "' for --", form.long_name,
                        " (use auto, truecolor, 256 or 16)"});
        return false;
      }
      line.colours = match->choice;
      return true;
    }
    case Option::charset: {
      const auto* match = std::find_if(charset_values.begin(), charset_values.end(),
                                       [&](const CharsetValue& v) { return v.word == value; });
      if (match == charset_values.end()) {
        line = failure({"invalid value '", value, "' for --charset (use auto, utf-8, cp437 or ascii)"});
        return false;
      }
      line.charset = match->choice;
      return true;
    }
  }
  return true;
}

// Reads the value of an option that takes one: after '=' or, failing that, the next argument.
bool take_value(const OptionForm& form, std::string_view shown_name,
                std::optional<std::string_view> attached, std::span<const char* const> arguments,
                std::size_t& index, CommandLine& line) {
  std::string_view value;
  if (attached) {
    value = *attached;
  } else if (index + 1 < arguments.size()) {
    // Moves the caller's index on, so the main loop does not read the value again as an argument.
    // Whatever comes next is taken, even if it looks like an option: "--colours --help" fails with
    // "--help" as an invalid value.
    value = arguments[++index];
  } else {
    line = failure({"option '", shown_name, "' needs a value"});
    return false;
  }
  return apply(form, value, line);
}

bool parse_long(std::string_view argument, std::span<const char* const> arguments,
                std::size_t& index, CommandLine& line) {
  const std::string_view body = argument.substr(2);
  const std::size_t equals = body.find('=');
  // Without an '=' the position is npos and substr takes the whole body. "--col=16" gives the name
  // "col" and the value "16".
  const std::string_view name = body.substr(0, equals);
  std::optional<std::string_view> attached;
  // An '=' with nothing after it still sets the optional, to an empty view, so take_value does not
  // reach for the next argument.
  if (equals != std::string_view::npos) attached = body.substr(equals + 1);

  bool ambiguous = false;
  const OptionForm* form = find_long(name, ambiguous);
  const std::string shown = join({"--", name});
  if (form == nullptr) {
    line = failure({ambiguous ? "ambiguous option '" : "unknown option '", shown, "'"});
    return false;
  }
  if (form->takes_value) return take_value(*form, shown, attached, arguments, index, line);
  if (attached) {
    // Names the option in full even if it was shortened: "--vers=1" reports '--version'.
    line = failure({"option '--", form->long_name, "' takes no value"});
    return false;
  }
  return apply(*form, {}, line);
}

// A cluster of short options (-hV); one that takes a value takes the rest of the cluster.
bool parse_short(std::string_view argument, std::span<const char* const> arguments,
                 std::size_t& index, CommandLine& line) {
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const OptionForm* form = find_short(argument[at]);
    const std::string shown = join({"-", argument.substr(at, 1)});
    if (form == nullptr) {
      line = failure({"unknown option '", shown, "'"});
      return false;
    }
    if (form->takes_value) {
      std::optional<std::string_view> attached;
      if (at + 1 < argument.size()) attached = argument.substr(at + 1);
      return take_value(*form, shown, attached, arguments, index, line);
    }
    if (!apply(*form, {}, line)) return false;
    // Stops at the first letter that sets an action: "-hx" shows the help and the x is not looked
    // at, while "-xh" fails on the x.
    if (line.action != CommandAction::run) return true;
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> arguments) {
  CommandLine line;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // Nothing after "--" is read, not even words that look like options.
    if (argument == "--") break;
    bool fine = true;
    if (argument.starts_with("--")) {
      fine = parse_long(argument, arguments, index, line);
    } else if (argument.size() > 1 && argument.front() == '-') {
      fine = parse_short(argument, arguments, index, line);
    }
    // The first of --help and --version wins, as in GNU programs; a later word is not read.
    if (!fine || line.action != CommandAction::run) return line;
  }
  return line;
}

std::string help_text() {
  return R"(Usage: glimmerquarter [OPTION]...
Read issue 5 of Glimmerquarter, the disk magazine of game reviews, in this terminal.
The terminal must be at least 80 columns by 25 rows.

Options:
  -h, --help          show this help and exit
  -V, --version       show the version and exit
      --colours=MODE  the colours to draw with: auto (the default: what the terminal
                      says it can do), truecolor, 256 or 16; --colors is the same
      --charset=SET   the characters to draw with: auto (the default: UTF-8 where the
                      locale is, else ascii), utf-8, cp437 (the PC's own bytes, for a
                      terminal whose font is code page 437) or ascii

Keys:
  Up, Down            move the highlight bar; in an article, scroll a line
  Page Up, Page Down  in an article, scroll ten lines
  Home, End           in an article, the first and the last lines
  Enter               open the item under the bar
  Escape              go back; in the main menu, end the program
  Ctrl+\              end the program at once

Exit status: 0 after Escape in the main menu; 255 after Ctrl+\ or a terminating
signal; 2 for a wrong option or when not started in a terminal; 1 for any other failure.

The manual: man 6 glimmerquarter
)";
}

std::string version_text() {
  // GQ_VERSION must be a string literal, since it is joined to its neighbours at compile time.
  return "glimmerquarter " GQ_VERSION "\n"
         "Glimmerquarter issue #5, the disk magazine of game reviews, for the terminal.\n";
}

}  // namespace gq
