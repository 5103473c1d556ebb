#include "terminal_settings.h"

#include <array>

namespace gq {
namespace {

// By ANSI colour number 0-15: black red green brown blue magenta cyan light-grey, then the
// bright ones; the PC numbers the same colours blue-first.
constexpr std::array<std::string_view, 16> vga_by_ansi = {
    "rgb:00/00/00", "rgb:aa/00/00", "rgb:00/aa/00", "rgb:aa/55/00",
    "rgb:00/00/aa", "rgb:aa/00/aa", "rgb:00/aa/aa", "rgb:aa/aa/aa",
    "rgb:55/55/55", "rgb:ff/55/55", "rgb:55/ff/55", "rgb:ff/ff/55",
    "rgb:55/55/ff", "rgb:ff/55/ff", "rgb:55/ff/ff", "rgb:ff/ff/ff",
};

// An OSC string: inside screen's pass-through ended with BEL, since ESC \ ends screen's own.
std::string osc_string(const std::string& body, bool via_screen) {
  if (body.empty()) return body;
  return via_screen ? through_screen(body + "\a") : body + "\033\\";
}

}  // namespace

std::string through_screen(std::string_view sequence) {
  return "\033P" + std::string(sequence) + "\033\\";
}

std::string cursor_shape_restore(const TerminalAnswers& answers) {
  return "\033[" + std::to_string(answers.cursor_style.value_or(0)) + " q";
}

std::string vga_palette_set(bool via_screen) {
  std::string body = "\033]4";
  for (std::size_t colour = 0; colour < vga_by_ansi.size(); ++colour) {
    body += ';';
    body += std::to_string(colour);
    body += ';';
    body += vga_by_ansi[colour];
  }
  return osc_string(body, via_screen);
}

std::string palette_restore(const TerminalAnswers& answers, bool via_screen) {
  std::string set_back;
  std::string reset;
  for (std::size_t colour = 0; colour < answers.palette.size(); ++colour) {
    const std::optional<std::string>& reported = answers.palette[colour];
    std::string& out = reported && valid_colour_value(*reported) ? set_back : reset;
    out += ';';
    out += std::to_string(colour);
    if (&out == &set_back) {
      out += ';';
      out += *reported;
    }
  }
  std::string bytes;
  if (!set_back.empty()) bytes += osc_string("\033]4" + set_back, via_screen);
  if (!reset.empty()) bytes += osc_string("\033]104" + reset, via_screen);
  return bytes;
}

}  // namespace gq
