#pragma once
// The sixteen PC colours as SGR parameters, in each colour mode a terminal may have.

#include <string>

namespace gq {

enum class ColourMode {
  truecolor,  // the exact VGA palette as 24-bit colour
  xterm256,   // the nearest xterm-256 indices
  ansi16,     // SGR 30-37 / 90-97, backgrounds 40-47
};

namespace vt {

// Appends the SGR parameters (no CSI, no final 'm') that set PC colour 0-15 as the
// foreground or the background.
void append_colour(std::string& out, ColourMode mode, int colour, bool background);

}  // namespace vt
}  // namespace gq
