#pragma once
// Internal to the key decoder: every byte sequence a terminal sends for a key, and the PC key
// it stands for. Source: reference/term-keys.tsv (sequences, in its order) with the bytes of
// reference/pc-scancodes.tsv; tests/terminal checks this table against both files.

#include <array>
#include <string_view>

#include "console/pc_key.h"

namespace gq::key_table {

using namespace std::string_view_literals;

struct KeySequence {
  std::string_view bytes;
  PcKey key;
  // The key's name has Shift, Ctrl or Alt in it: an ESC in front makes no Alt key of it.
  bool with_modifier = false;
};

inline constexpr bool modified = true;

inline constexpr std::array key_sequences = std::to_array<KeySequence>({
    {"\033[A"sv, extended_key(72)},                 // Up
    {"\033[B"sv, extended_key(80)},                 // Down
    {"\033[C"sv, extended_key(77)},                 // Right
    {"\033[D"sv, extended_key(75)},                 // Left
    {"\033OA"sv, extended_key(72)},                 // Up
    {"\033OB"sv, extended_key(80)},                 // Down
    {"\033OC"sv, extended_key(77)},                 // Right
    {"\033OD"sv, extended_key(75)},                 // Left
    {"\033[H"sv, extended_key(71)},                 // Home
    {"\033[F"sv, extended_key(79)},                 // End
    {"\033OH"sv, extended_key(71)},                 // Home
    {"\033OF"sv, extended_key(79)},                 // End
    {"\033[1~"sv, extended_key(71)},                // Home
    {"\033[4~"sv, extended_key(79)},                // End
    {"\033[7~"sv, extended_key(71)},                // Home
    {"\033[8~"sv, extended_key(79)},                // End
    {"\033[2~"sv, extended_key(82)},                // Insert
    {"\033[3~"sv, extended_key(83)},                // Delete
    {"\033[5~"sv, extended_key(73)},                // PgUp
    {"\033[6~"sv, extended_key(81)},                // PgDn
    {"\033OP"sv, extended_key(59)},                 // F1
    {"\033OQ"sv, extended_key(60)},                 // F2
    {"\033OR"sv, extended_key(61)},                 // F3
    {"\033OS"sv, extended_key(62)},                 // F4
    {"\033[[A"sv, extended_key(59)},                // F1
    {"\033[[B"sv, extended_key(60)},                // F2
    {"\033[[C"sv, extended_key(61)},                // F3
    {"\033[[D"sv, extended_key(62)},                // F4
    {"\033[[E"sv, extended_key(63)},                // F5
    {"\033[11~"sv, extended_key(59)},               // F1
    {"\033[12~"sv, extended_key(60)},               // F2
    {"\033[13~"sv, extended_key(61)},               // F3
    {"\033[14~"sv, extended_key(62)},               // F4
    {"\033[15~"sv, extended_key(63)},               // F5
    {"\033[17~"sv, extended_key(64)},               // F6
    {"\033[18~"sv, extended_key(65)},               // F7
    {"\033[19~"sv, extended_key(66)},               // F8
    {"\033[20~"sv, extended_key(67)},               // F9
    {"\033[21~"sv, extended_key(68)},               // F10
    {"\033[23~"sv, extended_key(133)},              // F11
    {"\033[24~"sv, extended_key(134)},              // F12
    {"\033[25~"sv, extended_key(86), modified},     // Shift+F3
    {"\033[26~"sv, extended_key(87), modified},     // Shift+F4
    {"\033[28~"sv, extended_key(88), modified},     // Shift+F5
    {"\033[29~"sv, extended_key(89), modified},     // Shift+F6
    {"\033[31~"sv, extended_key(90), modified},     // Shift+F7
    {"\033[32~"sv, extended_key(91), modified},     // Shift+F8
    {"\033[33~"sv, extended_key(92), modified},     // Shift+F9
    {"\033[34~"sv, extended_key(93), modified},     // Shift+F10
    {"\033[23$"sv, extended_key(135), modified},    // Shift+F11
    {"\033[24$"sv, extended_key(136), modified},    // Shift+F12
    {"\033[11^"sv, extended_key(94), modified},     // Ctrl+F1
    {"\033[12^"sv, extended_key(95), modified},     // Ctrl+F2
    {"\033[13^"sv, extended_key(96), modified},     // Ctrl+F3
    {"\033[14^"sv, extended_key(97), modified},     // Ctrl+F4
    {"\033[15^"sv, extended_key(98), modified},     // Ctrl+F5
    {"\033[17^"sv, extended_key(99), modified},     // Ctrl+F6
    {"\033[18^"sv, extended_key(100), modified},    // Ctrl+F7
    {"\033[19^"sv, extended_key(101), modified},    // Ctrl+F8
    {"\033[20^"sv, extended_key(102), modified},    // Ctrl+F9
    {"\033[21^"sv, extended_key(103), modified},    // Ctrl+F10
    {"\033[23^"sv, extended_key(137), modified},    // Ctrl+F11
    {"\033[24^"sv, extended_key(138), modified},    // Ctrl+F12
    {"\033[a"sv, extended_key(72), modified},       // Shift+Up
    {"\033[b"sv, extended_key(80), modified},       // Shift+Down
    {"\033[c"sv, extended_key(77), modified},       // Shift+Right
    {"\033[d"sv, extended_key(75), modified},       // Shift+Left
    {"\033Oa"sv, extended_key(141), modified},      // Ctrl+Up
    {"\033Ob"sv, extended_key(145), modified},      // Ctrl+Down
    {"\033Oc"sv, extended_key(116), modified},      // Ctrl+Right
    {"\033Od"sv, extended_key(115), modified},      // Ctrl+Left
    {"\033[7$"sv, extended_key(71), modified},      // Shift+Home
    {"\033[8$"sv, extended_key(79), modified},      // Shift+End
    {"\033[3$"sv, extended_key(83), modified},      // Shift+Delete
    {"\033[2$"sv, extended_key(82), modified},      // Shift+Insert
    {"\033[5$"sv, extended_key(73), modified},      // Shift+PgUp
    {"\033[6$"sv, extended_key(81), modified},      // Shift+PgDn
    {"\033[7^"sv, extended_key(119), modified},     // Ctrl+Home
    {"\033[8^"sv, extended_key(117), modified},     // Ctrl+End
    {"\033[3^"sv, extended_key(147), modified},     // Ctrl+Delete
    {"\033[2^"sv, extended_key(146), modified},     // Ctrl+Insert
    {"\033[5^"sv, extended_key(132), modified},     // Ctrl+PgUp
    {"\033[6^"sv, extended_key(118), modified},     // Ctrl+PgDn
    {"\033[1;2A"sv, extended_key(72), modified},    // Shift+Up
    {"\033[1;2B"sv, extended_key(80), modified},    // Shift+Down
    {"\033[1;2C"sv, extended_key(77), modified},    // Shift+Right
    {"\033[1;2D"sv, extended_key(75), modified},    // Shift+Left
    {"\033[1;2H"sv, extended_key(71), modified},    // Shift+Home
    {"\033[1;2F"sv, extended_key(79), modified},    // Shift+End
    {"\033[2;2~"sv, extended_key(82), modified},    // Shift+Insert
    {"\033[3;2~"sv, extended_key(83), modified},    // Shift+Delete
    {"\033[5;2~"sv, extended_key(73), modified},    // Shift+PgUp
    {"\033[6;2~"sv, extended_key(81), modified},    // Shift+PgDn
    {"\033[1;2P"sv, extended_key(84), modified},    // Shift+F1
    {"\033[1;2Q"sv, extended_key(85), modified},    // Shift+F2
    {"\033[1;2R"sv, extended_key(86), modified},    // Shift+F3
    {"\033[1;2S"sv, extended_key(87), modified},    // Shift+F4
    {"\033[15;2~"sv, extended_key(88), modified},   // Shift+F5
    {"\033[17;2~"sv, extended_key(89), modified},   // Shift+F6
    {"\033[18;2~"sv, extended_key(90), modified},   // Shift+F7
    {"\033[19;2~"sv, extended_key(91), modified},   // Shift+F8
    {"\033[20;2~"sv, extended_key(92), modified},   // Shift+F9
    {"\033[21;2~"sv, extended_key(93), modified},   // Shift+F10
    {"\033[23;2~"sv, extended_key(135), modified},  // Shift+F11
    {"\033[24;2~"sv, extended_key(136), modified},  // Shift+F12
    {"\033[1;3A"sv, extended_key(152), modified},   // Alt+Up
    {"\033[1;3B"sv, extended_key(160), modified},   // Alt+Down
    {"\033[1;3C"sv, extended_key(157), modified},   // Alt+Right
    {"\033[1;3D"sv, extended_key(155), modified},   // Alt+Left
    {"\033[1;3H"sv, extended_key(151), modified},   // Alt+Home
    {"\033[1;3F"sv, extended_key(159), modified},   // Alt+End
    {"\033[2;3~"sv, extended_key(162), modified},   // Alt+Insert
    {"\033[3;3~"sv, extended_key(163), modified},   // Alt+Delete
    {"\033[5;3~"sv, extended_key(153), modified},   // Alt+PgUp
    {"\033[6;3~"sv, extended_key(161), modified},   // Alt+PgDn
    {"\033[1;3P"sv, extended_key(104), modified},   // Alt+F1
    {"\033[1;3Q"sv, extended_key(105), modified},   // Alt+F2
    {"\033[1;3R"sv, extended_key(106), modified},   // Alt+F3
    {"\033[1;3S"sv, extended_key(107), modified},   // Alt+F4
    {"\033[15;3~"sv, extended_key(108), modified},  // Alt+F5
    {"\033[17;3~"sv, extended_key(109), modified},  // Alt+F6
    {"\033[18;3~"sv, extended_key(110), modified},  // Alt+F7
    {"\033[19;3~"sv, extended_key(111), modified},  // Alt+F8
    {"\033[20;3~"sv, extended_key(112), modified},  // Alt+F9
    {"\033[21;3~"sv, extended_key(113), modified},  // Alt+F10
    {"\033[23;3~"sv, extended_key(139), modified},  // Alt+F11
    {"\033[24;3~"sv, extended_key(140), modified},  // Alt+F12
    {"\033[1;5A"sv, extended_key(141), modified},   // Ctrl+Up
    {"\033[1;5B"sv, extended_key(145), modified},   // Ctrl+Down
    {"\033[1;5C"sv, extended_key(116), modified},   // Ctrl+Right
    {"\033[1;5D"sv, extended_key(115), modified},   // Ctrl+Left
    {"\033[1;5H"sv, extended_key(119), modified},   // Ctrl+Home
    {"\033[1;5F"sv, extended_key(117), modified},   // Ctrl+End
    {"\033[2;5~"sv, extended_key(146), modified},   // Ctrl+Insert
    {"\033[3;5~"sv, extended_key(147), modified},   // Ctrl+Delete
    {"\033[5;5~"sv, extended_key(132), modified},   // Ctrl+PgUp
    {"\033[6;5~"sv, extended_key(118), modified},   // Ctrl+PgDn
    {"\033[1;5P"sv, extended_key(94), modified},    // Ctrl+F1
    {"\033[1;5Q"sv, extended_key(95), modified},    // Ctrl+F2
    {"\033[1;5R"sv, extended_key(96), modified},    // Ctrl+F3
    {"\033[1;5S"sv, extended_key(97), modified},    // Ctrl+F4
    {"\033[15;5~"sv, extended_key(98), modified},   // Ctrl+F5
    {"\033[17;5~"sv, extended_key(99), modified},   // Ctrl+F6
    {"\033[18;5~"sv, extended_key(100), modified},  // Ctrl+F7
    {"\033[19;5~"sv, extended_key(101), modified},  // Ctrl+F8
    {"\033[20;5~"sv, extended_key(102), modified},  // Ctrl+F9
    {"\033[21;5~"sv, extended_key(103), modified},  // Ctrl+F10
    {"\033[23;5~"sv, extended_key(137), modified},  // Ctrl+F11
    {"\033[24;5~"sv, extended_key(138), modified},  // Ctrl+F12
    {"\033O2P"sv, extended_key(84), modified},      // Shift+F1
    {"\033O2Q"sv, extended_key(85), modified},      // Shift+F2
    {"\033O2R"sv, extended_key(86), modified},      // Shift+F3
    {"\033O2S"sv, extended_key(87), modified},      // Shift+F4
    {"\033O5P"sv, extended_key(94), modified},      // Ctrl+F1
    {"\033O5Q"sv, extended_key(95), modified},      // Ctrl+F2
    {"\033O5R"sv, extended_key(96), modified},      // Ctrl+F3
    {"\033O5S"sv, extended_key(97), modified},      // Ctrl+F4
    {"\033[Z"sv, extended_key(15), modified},       // Shift+Tab
    {"\033\011"sv, extended_key(15), modified},     // Shift+Tab
    {"\015"sv, plain_key(13)},                      // Enter
    {"\012"sv, plain_key(13)},                      // Enter
    {"\033OM"sv, plain_key(13)},                    // Enter
    {"\177"sv, plain_key(8)},                       // Backspace
    {"\010"sv, plain_key(8)},                       // Backspace
    {"\011"sv, plain_key(9)},                       // Tab
    {"\033"sv, plain_key(27)},                      // Escape
    {"\000"sv, extended_key(3), modified},          // Ctrl+2
    {"\001"sv, plain_key(1), modified},             // Ctrl+A
    {"\002"sv, plain_key(2), modified},             // Ctrl+B
    {"\003"sv, plain_key(3), modified},             // Ctrl+C
    {"\004"sv, plain_key(4), modified},             // Ctrl+D
    {"\005"sv, plain_key(5), modified},             // Ctrl+E
    {"\006"sv, plain_key(6), modified},             // Ctrl+F
    {"\007"sv, plain_key(7), modified},             // Ctrl+G
    {"\013"sv, plain_key(11), modified},            // Ctrl+K
    {"\014"sv, plain_key(12), modified},            // Ctrl+L
    {"\016"sv, plain_key(14), modified},            // Ctrl+N
    {"\017"sv, plain_key(15), modified},            // Ctrl+O
    {"\020"sv, plain_key(16), modified},            // Ctrl+P
    {"\021"sv, plain_key(17), modified},            // Ctrl+Q
    {"\022"sv, plain_key(18), modified},            // Ctrl+R
    {"\023"sv, plain_key(19), modified},            // Ctrl+S
    {"\024"sv, plain_key(20), modified},            // Ctrl+T
    {"\025"sv, plain_key(21), modified},            // Ctrl+U
    {"\026"sv, plain_key(22), modified},            // Ctrl+V
    {"\027"sv, plain_key(23), modified},            // Ctrl+W
    {"\030"sv, plain_key(24), modified},            // Ctrl+X
    {"\031"sv, plain_key(25), modified},            // Ctrl+Y
    {"\032"sv, plain_key(26), modified},            // Ctrl+Z
    {"\034"sv, plain_key(28), modified},            // Ctrl+backslash
    {"\035"sv, plain_key(29), modified},            // Ctrl+]
    {"\036"sv, plain_key(30), modified},            // Ctrl+6
    {"\037"sv, plain_key(31), modified},            // Ctrl+-
    {"\033a"sv, extended_key(30), modified},        // Alt+A
    {"\033b"sv, extended_key(48), modified},        // Alt+B
    {"\033c"sv, extended_key(46), modified},        // Alt+C
    {"\033d"sv, extended_key(32), modified},        // Alt+D
    {"\033e"sv, extended_key(18), modified},        // Alt+E
    {"\033f"sv, extended_key(33), modified},        // Alt+F
    {"\033g"sv, extended_key(34), modified},        // Alt+G
    {"\033h"sv, extended_key(35), modified},        // Alt+H
    {"\033i"sv, extended_key(23), modified},        // Alt+I
    {"\033j"sv, extended_key(36), modified},        // Alt+J
    {"\033k"sv, extended_key(37), modified},        // Alt+K
    {"\033l"sv, extended_key(38), modified},        // Alt+L
    {"\033m"sv, extended_key(50), modified},        // Alt+M
    {"\033n"sv, extended_key(49), modified},        // Alt+N
    {"\033o"sv, extended_key(24), modified},        // Alt+O
    {"\033p"sv, extended_key(25), modified},        // Alt+P
    {"\033q"sv, extended_key(16), modified},        // Alt+Q
    {"\033r"sv, extended_key(19), modified},        // Alt+R
    {"\033s"sv, extended_key(31), modified},        // Alt+S
    {"\033t"sv, extended_key(20), modified},        // Alt+T
    {"\033u"sv, extended_key(22), modified},        // Alt+U
    {"\033v"sv, extended_key(47), modified},        // Alt+V
    {"\033w"sv, extended_key(17), modified},        // Alt+W
    {"\033x"sv, extended_key(45), modified},        // Alt+X
    {"\033y"sv, extended_key(21), modified},        // Alt+Y
    {"\033z"sv, extended_key(44), modified},        // Alt+Z
    {"\033A"sv, extended_key(30), modified},        // Alt+A
    {"\033B"sv, extended_key(48), modified},        // Alt+B
    {"\033C"sv, extended_key(46), modified},        // Alt+C
    {"\033D"sv, extended_key(32), modified},        // Alt+D
    {"\033E"sv, extended_key(18), modified},        // Alt+E
    {"\033F"sv, extended_key(33), modified},        // Alt+F
    {"\033G"sv, extended_key(34), modified},        // Alt+G
    {"\033H"sv, extended_key(35), modified},        // Alt+H
    {"\033I"sv, extended_key(23), modified},        // Alt+I
    {"\033J"sv, extended_key(36), modified},        // Alt+J
    {"\033K"sv, extended_key(37), modified},        // Alt+K
    {"\033L"sv, extended_key(38), modified},        // Alt+L
    {"\033M"sv, extended_key(50), modified},        // Alt+M
    {"\033N"sv, extended_key(49), modified},        // Alt+N
    {"\033O"sv, extended_key(24), modified},        // Alt+O
    {"\033P"sv, extended_key(25), modified},        // Alt+P
    {"\033Q"sv, extended_key(16), modified},        // Alt+Q
    {"\033R"sv, extended_key(19), modified},        // Alt+R
    {"\033S"sv, extended_key(31), modified},        // Alt+S
    {"\033T"sv, extended_key(20), modified},        // Alt+T
    {"\033U"sv, extended_key(22), modified},        // Alt+U
    {"\033V"sv, extended_key(47), modified},        // Alt+V
    {"\033W"sv, extended_key(17), modified},        // Alt+W
    {"\033X"sv, extended_key(45), modified},        // Alt+X
    {"\033Y"sv, extended_key(21), modified},        // Alt+Y
    {"\033Z"sv, extended_key(44), modified},        // Alt+Z
    {"\0331"sv, extended_key(120), modified},       // Alt+1
    {"\0332"sv, extended_key(121), modified},       // Alt+2
    {"\0333"sv, extended_key(122), modified},       // Alt+3
    {"\0334"sv, extended_key(123), modified},       // Alt+4
    {"\0335"sv, extended_key(124), modified},       // Alt+5
    {"\0336"sv, extended_key(125), modified},       // Alt+6
    {"\0337"sv, extended_key(126), modified},       // Alt+7
    {"\0338"sv, extended_key(127), modified},       // Alt+8
    {"\0339"sv, extended_key(128), modified},       // Alt+9
    {"\0330"sv, extended_key(129), modified},       // Alt+0
    {"\033-"sv, extended_key(130), modified},       // Alt+-
    {"\033="sv, extended_key(131), modified},       // Alt+=
    {"\033;"sv, extended_key(39), modified},        // Alt+;
    {"\033'"sv, extended_key(40), modified},        // Alt+'
    {"\033,"sv, extended_key(51), modified},        // Alt+,
    {"\033."sv, extended_key(52), modified},        // Alt+.
    {"\033/"sv, extended_key(53), modified},        // Alt+/
    {"\033`"sv, extended_key(41), modified},        // Alt+`
    {"\033]"sv, extended_key(27), modified},        // Alt+]
    {"\033\\"sv, extended_key(43), modified},       // Alt+backslash
    {"\033["sv, extended_key(26), modified},        // Alt+[
    {"\033\177"sv, extended_key(14), modified},     // Alt+Backspace
    {"\033\015"sv, extended_key(28), modified},     // Alt+Enter
    // Only as the keyboard protocol's Alt+Escape reads: typed, ESC ESC is two Escapes.
    {"\033\033"sv, extended_key(1), modified},      // Alt+Escape
});

// An ESC in front of an unmodified key's sequence is Alt held with that key; the PC has Alt
// codes for these keys only. Source: reference/pc-scancodes.tsv ("Alt+" rows whose base key
// is sent as a sequence of its own).
struct AltVariant {
  PcKey base;
  PcKey alt;
};

inline constexpr std::array alt_variants = std::to_array<AltVariant>({
    {plain_key(27), extended_key(1)},        // Escape
    {plain_key(8), extended_key(14)},        // Backspace
    {plain_key(13), extended_key(28)},       // Enter
    {plain_key(9), extended_key(165)},       // Tab
    {extended_key(71), extended_key(151)},   // Home
    {extended_key(72), extended_key(152)},   // Up
    {extended_key(73), extended_key(153)},   // PgUp
    {extended_key(75), extended_key(155)},   // Left
    {extended_key(77), extended_key(157)},   // Right
    {extended_key(79), extended_key(159)},   // End
    {extended_key(80), extended_key(160)},   // Down
    {extended_key(81), extended_key(161)},   // PgDn
    {extended_key(82), extended_key(162)},   // Insert
    {extended_key(83), extended_key(163)},   // Delete
    {extended_key(59), extended_key(104)},   // F1
    {extended_key(60), extended_key(105)},   // F2
    {extended_key(61), extended_key(106)},   // F3
    {extended_key(62), extended_key(107)},   // F4
    {extended_key(63), extended_key(108)},   // F5
    {extended_key(64), extended_key(109)},   // F6
    {extended_key(65), extended_key(110)},   // F7
    {extended_key(66), extended_key(111)},   // F8
    {extended_key(67), extended_key(112)},   // F9
    {extended_key(68), extended_key(113)},   // F10
    {extended_key(133), extended_key(139)},  // F11
    {extended_key(134), extended_key(140)},  // F12
});

}  // namespace gq::key_table
