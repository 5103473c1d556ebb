#pragma once
// The bytes a terminal that is not UTF-8 gets for the renderer's output: code page 437 as it
// is, for terminals whose font is that code page, or plain ASCII with the lines and blocks
// drawn from + - | # and the like. Control sequences are ASCII and pass unchanged.

#include <cstdint>
#include <string>
#include <string_view>

namespace gq {

enum class Charset { utf8, cp437, ascii };

// The ASCII stand-in for a code page 437 glyph.
char ascii_glyph(std::uint8_t glyph);

// The renderer's UTF-8 output in `charset`. In code page 437 the byte values below 32 and 127,
// which a terminal takes as controls, get their ASCII stand-ins.
std::string transcode(std::string_view utf8, Charset charset);

}  // namespace gq
