#pragma once
// The opening animation: a small figure dancing in a box above the magazine's titles until a
// key is waiting. The key is left unread.

#include <array>
#include <cstdint>

#include "console/text_console.h"

namespace gq {

struct DanceFrame {
  std::array<std::uint8_t, 5> top;     // head and arms
  std::array<std::uint8_t, 5> middle;  // the body (179) and arms
  std::array<std::uint8_t, 5> bottom;  // legs
};

// Eight poses, in code page 437 (153 is the head, 179 the body).
inline constexpr std::array<DanceFrame, 8> dance_frames = {{
    {{92, 95, 79, 95, 47}, {32, 32, 179, 32, 32}, {32, 95, 62, 92, 95}},
    {{92, 95, 153, 95, 32}, {32, 32, 179, 32, 92}, {95, 47, 95, 62, 32}},
    {{32, 95, 153, 95, 32}, {47, 32, 179, 32, 92}, {95, 47, 60, 95, 32}},
    {{32, 95, 153, 95, 47}, {47, 32, 179, 32, 32}, {32, 60, 95, 92, 95}},
    {{32, 95, 79, 95, 47}, {60, 32, 179, 32, 32}, {32, 32, 62, 62, 95}},
    {{32, 95, 79, 95, 32}, {60, 32, 179, 32, 92}, {32, 60, 60, 95, 32}},
    {{32, 95, 153, 95, 32}, {47, 32, 179, 32, 62}, {95, 47, 47, 32, 32}},
    {{92, 95, 111, 95, 32}, {32, 32, 179, 32, 62}, {32, 32, 92, 92, 95}},
}};

inline constexpr int intro_frame_pause_ms = 90;

void run_intro(TextConsole& console);

}  // namespace gq
