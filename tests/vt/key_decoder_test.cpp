#include "console/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "terminal/reference_tables.h"

namespace gq {
namespace {

using test::pc_keys;
using test::term_keys;

constexpr std::int64_t gap = KeyDecoder::escape_gap_ms;

std::vector<PcKey> drain(KeyDecoder& decoder) {
  std::vector<PcKey> keys;
  while (const std::optional<PcKey> key = decoder.pop_key()) keys.push_back(*key);
  return keys;
}

// Feeds everything at time 0, then lets the gap pass so a bare prefix resolves.
std::vector<PcKey> decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, 0);
  decoder.expire(gap);
  EXPECT_FALSE(decoder.incomplete());
  return drain(decoder);
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) {
      out += c;
    } else {
      constexpr char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

std::vector<PcKey> expected_for(const std::string& key_name) {
  const auto keys = pc_keys();
  const auto found = keys.find(key_name);
  if (found == keys.end()) return {};
  return {found->second};
}

TEST(KeyDecoderTable, EveryTerminalSequenceDecodesToItsPcKey) {
  const auto keys = term_keys();
  ASSERT_GT(keys.size(), 200u);
  for (const test::TermKey& row : keys) {
    SCOPED_TRACE(row.written + " -> " + row.key);
    const std::vector<PcKey> expected = expected_for(row.key);
    ASSERT_EQ(expected.size(), 1u) << "key missing from pc-scancodes.tsv";
    EXPECT_EQ(decode(row.sequence), expected);
  }
}

TEST(KeyDecoderTable, EverySequenceSurvivesArrivingOneByteAtATime) {
  for (const test::TermKey& row : term_keys()) {
    SCOPED_TRACE(row.written + " -> " + row.key);
    KeyDecoder decoder;
    std::int64_t now = 0;
    for (const char byte : row.sequence) {
      decoder.feed(std::string_view(&byte, 1), now);
      now += gap - 1;  // each byte within the gap of the one before
    }
    decoder.expire(now + gap);
    EXPECT_EQ(drain(decoder), expected_for(row.key));
  }
}

// ESC in front of any sequence: the table's own entry if it has one (ESC TAB is Shift+Tab),
// else Alt with an unmodified key where the PC has that code, else nothing.
TEST(KeyDecoderTable, EscapeBeforeASequenceIsAltWithThatKey) {
  const auto keys = term_keys();
  for (const test::TermKey& row : keys) {
    // Three ESCs are Alt+Escape and then Escape (a timing case below), not Alt+Alt+Escape.
    if (row.sequence == "\033\033") continue;
    const std::string sequence = "\033" + row.sequence;
    SCOPED_TRACE(printable(sequence) + " (ESC + " + row.key + ")");
    std::vector<PcKey> expected = expected_for("Alt+" + row.key);
    for (const test::TermKey& other : keys) {
      if (other.sequence == sequence) expected = expected_for(other.key);
    }
    EXPECT_EQ(decode(sequence), expected);
  }
}

TEST(KeyDecoderTable, TypedCharactersBecomeTheirCodePage437Bytes) {
  const std::vector<char32_t> unicode = test::cp437_unicode();
  ASSERT_EQ(unicode.size(), 256u);
  for (std::size_t code = 1; code < unicode.size(); ++code) {
    const char32_t c = unicode[code];
    if (c == U' ' && code != 32) continue;
    std::string utf8;
    if (c < 0x80) {
      continue;  // ASCII is covered by the term-keys table and below
    } else if (c < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    }
    SCOPED_TRACE("code " + std::to_string(code) + " as " + printable(utf8));
    // The glyphs shown for control codes are no keys: a typed arrow must not act as Escape.
    const bool control_glyph = code < 32 || code == 127;
    EXPECT_EQ(decode(utf8), control_glyph ? std::vector<PcKey>{}
                                          : std::vector<PcKey>{plain_key(static_cast<std::uint8_t>(code))});
  }
  for (char c = ' '; c < 0x7F; ++c) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_EQ(decode(std::string(1, c)),
              std::vector<PcKey>{plain_key(static_cast<std::uint8_t>(c))});
  }
}

struct Timed {
  std::string bytes;
  std::int64_t at_ms = 0;
};

struct TimingCase {
  const char* name;
  std::vector<Timed> input;
  std::int64_t settle_at_ms;  // expire() is called here
  std::vector<PcKey> expected;
};

TEST(KeyDecoderTiming, LoneEscapeAltKeyAndSequenceAreToldApartByTheGap) {
  const std::vector<TimingCase> cases = {
      {"lone ESC after the gap", {{"\033", 0}}, gap, {keys::escape}},
      {"ESC then a letter within the gap",
       {{"\033", 0}, {"a", gap - 1}},
       2 * gap,
       {extended_key(30)}},
      {"ESC then a letter after the gap",
       {{"\033", 0}, {"a", gap}},
       2 * gap,
       {keys::escape, plain_key('a')}},
      {"a cursor key split across reads", {{"\033", 0}, {"[", 10}, {"A", 20}}, 100, {keys::up}},
      {"ESC [ alone is Alt+[", {{"\033[", 0}}, gap, {extended_key(26)}},
      {"ESC [ then a letter after the gap",
       {{"\033[", 0}, {"A", gap + 5}},
       200,
       {extended_key(26), plain_key('A')}},
      {"ESC O alone is Alt+O", {{"\033O", 0}}, gap, {extended_key(24)}},
      {"ESC O then P is F1", {{"\033O", 0}, {"P", 5}}, 100, {keys::f1}},
      {"ESC ] alone is Alt+]", {{"\033]", 0}}, gap, {extended_key(27)}},
      {"ESC P alone is Alt+P", {{"\033P", 0}}, gap, {extended_key(25)}},
      {"ESC ESC alone is Alt+Escape", {{"\033\033", 0}}, gap, {extended_key(1)}},
      {"two Escapes a gap apart",
       {{"\033", 0}, {"\033", gap}},
       2 * gap,
       {keys::escape, keys::escape}},
      {"ESC ESC ESC", {{"\033\033\033", 0}}, gap, {extended_key(1), keys::escape}},
      {"a broken CSI left quiet is dropped", {{"\033[1;", 0}}, gap, {}},
      {"a broken CSI, then a key", {{"\033[1;", 0}, {"x", gap}}, 2 * gap, {plain_key('x')}},
      {"half a UTF-8 character left quiet", {{"\xC3", 0}}, gap, {}},
      {"a UTF-8 character split across reads", {{"\xC3", 0}, {"\xA9", 30}}, 100, {plain_key(130)}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    for (const Timed& part : c.input) decoder.feed(part.bytes, part.at_ms);
    decoder.expire(c.settle_at_ms);
    EXPECT_FALSE(decoder.incomplete());
    EXPECT_EQ(drain(decoder), c.expected);
  }
}

TEST(KeyDecoderTiming, SaysHowLongAPrefixMayWait) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.deadline_ms());
  decoder.feed("\033", 100);
  EXPECT_TRUE(decoder.incomplete());
  EXPECT_EQ(decoder.deadline_ms(), 100 + gap);
  decoder.expire(100 + gap - 1);
  EXPECT_FALSE(decoder.has_key());
  decoder.feed("[", 130);  // a later byte moves the deadline
  EXPECT_EQ(decoder.deadline_ms(), 130 + gap);
  decoder.feed("B", 131);
  EXPECT_FALSE(decoder.incomplete());
  EXPECT_FALSE(decoder.deadline_ms());
  EXPECT_EQ(drain(decoder), std::vector<PcKey>{keys::down});
}

// Replies, reports and keys we have no code for: each must vanish without a trace.
const std::vector<std::string>& swallowed_sequences() {
  static const std::vector<std::string> sequences = {
      "\033[99~",                             // unknown function key
      "\033[1;6A",                            // Ctrl+Shift+Up: modifier 6 has no PC code
      "\033[1;8P",                            // modifier 8
      "\033[E",                               // keypad 5
      "\033[I",                               // focus in
      "\033[O",                               // focus out
      "\033[?1;2c",                           // device attributes reply
      "\033[2;1$y",                           // mode report
      "\033[201~",                            // bracketed paste end
      "\033[M !!",                            // X10 mouse report
      "\033[M\xFF\xFE\x80",                   // X10 mouse report, far right
      "\033[<0;12;5M",                        // SGR mouse press
      "\033[<0;12;5m",                        // SGR mouse release
      "\033[32;12;5M",                        // urxvt mouse
      "\033Ox",                               // unknown SS3
      "\033O5x",                              // unknown SS3 with modifier
      "\033[[Z",                              // unknown Linux function key
      "\033]11;rgb:0000/0000/aaaa\007",       // OSC reply ended by BEL
      "\033]0;a title\033\\",                 // OSC ended by ST
      "\033P1$r0;38;5;7m\033\\",              // DCS reply
      "\033P>|xterm(388)\033\\",              // DCS version reply
      "\033_Gi=1;OK\033\\",                   // APC reply
      "\033^private\033\\",                   // PM
      "\033[" + std::string(200, '1') + "~",  // far too long to be a key
      "\033\xC3\xA9",                         // Alt with a non-ASCII character
      "\033\001",                             // Alt+Ctrl+A
      "\033 ",                                // Alt+Space
      "\033!",                                // Alt+! (no PC code)
  };
  return sequences;
}

TEST(KeyDecoderSwallowing, UnknownAndForeignSequencesVanishWhole) {
  for (const std::string& sequence : swallowed_sequences()) {
    SCOPED_TRACE(printable(sequence));
    EXPECT_EQ(decode(sequence), std::vector<PcKey>{});
    EXPECT_EQ(decode("x" + sequence + "y"), (std::vector<PcKey>{plain_key('x'), plain_key('y')}));
    EXPECT_EQ(decode(sequence + "\033[A"), std::vector<PcKey>{keys::up});
  }
}

TEST(KeyDecoderSwallowing, ABracketedPasteVanishesWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::int64_t apart_ms = 0;  // between two reads
    std::vector<PcKey> expected;
  };
  const std::vector<Case> cases = {
      {"text and keys",
       {"a\033[200~hi\r\033[B\033\033[201~b"},
       0,
       {plain_key('a'), plain_key('b')}},
      {"an ESC and half a marker inside",
       {"\033[200~\033[20\033[201\033[201~\033[A"},
       0,
       {keys::up}},
      {"slow, with quiet gaps inside",
       {"\033[200~\r", "\033", "[B", "\033[20", "1~", "\033[B"},
       10 * gap,
       {keys::down}},
      {"the opening marker split across reads",
       {"\033[2", "00~\r\033[201~x"},
       gap - 1,
       {plain_key('x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::int64_t at_ms = 0;
    for (const std::string& bytes : c.reads) {
      decoder.feed(bytes, at_ms);
      at_ms += c.apart_ms;
      decoder.expire(at_ms);
    }
    decoder.expire(at_ms + gap);
    EXPECT_FALSE(decoder.incomplete());
    EXPECT_FALSE(decoder.deadline_ms());
    EXPECT_EQ(drain(decoder), c.expected);
  }
}

TEST(KeyDecoderSwallowing, InvalidUtf8IsDroppedAndDecodingRecovers) {
  const std::vector<std::string> invalid = {
      "\x80",              // stray continuation
      "\xFF",              // never used by UTF-8
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xE2\x82",          // cut short by the next character
      "\xE2\x82\xAC",      // the euro sign: valid, but code page 437 has none
      "\xF0\x9F\x98\x80",  // an emoji: valid, not in code page 437
  };
  for (const std::string& bytes : invalid) {
    SCOPED_TRACE(printable(bytes));
    EXPECT_EQ(decode(bytes + "!"), std::vector<PcKey>{plain_key('!')});
  }
}

// Whole key sequences, swallowed sequences and characters in random order, cut into reads at
// random points: the keys come out exactly as each token alone would give them.
TEST(KeyDecoderSwallowing, RandomStreamsOfKeysAndNoiseDecodeTokenByToken) {
  struct Token {
    std::string bytes;
    std::vector<PcKey> keys;
  };
  std::vector<Token> tokens;
  std::set<std::string> prefixes = {"\033]", "\033P"};  // also the OSC and DCS introducers
  for (const test::TermKey& row : term_keys()) {
    tokens.push_back({row.sequence, expected_for(row.key)});
    for (const std::string& s : {row.sequence, "\033" + row.sequence}) {
      for (std::size_t n = 1; n < s.size(); ++n) prefixes.insert(s.substr(0, n));
    }
  }
  for (const std::string& s : swallowed_sequences()) tokens.push_back({s, {}});
  for (char c = 'a'; c <= 'z'; ++c)
    tokens.push_back({std::string(1, c), {plain_key(static_cast<std::uint8_t>(c))}});
  tokens.push_back({"\xC3\xA9", {plain_key(130)}});
  tokens.push_back({"\xE2\x96\x88", {plain_key(219)}});
  tokens.push_back({"\xE2\x82\xAC", {}});

  std::mt19937 random(20240501);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Timed> parts;
    std::vector<PcKey> expected;
    std::int64_t now = 0;
    std::string pending;
    for (int n = 0; n < 40; ++n) {
      const Token& token = tokens[random() % tokens.size()];
      pending += token.bytes;
      expected.insert(expected.end(), token.keys.begin(), token.keys.end());
      // A token that is a prefix of a longer sequence means what it says only after a gap.
      if (prefixes.count(token.bytes) != 0) {
        parts.push_back({std::exchange(pending, {}), now});
        now += gap;
      }
    }
    parts.push_back({pending, now});
    KeyDecoder decoder;
    for (const Timed& part : parts) {
      // Cut each timed part into random reads at the same moment.
      std::size_t at = 0;
      while (at < part.bytes.size()) {
        const std::size_t size = std::min<std::size_t>(1 + random() % 7, part.bytes.size() - at);
        decoder.feed(std::string_view(part.bytes).substr(at, size), part.at_ms);
        at += size;
      }
    }
    decoder.expire(now + gap);
    EXPECT_EQ(drain(decoder), expected);
  }
}

TEST(KeyDecoderSwallowing, RandomBytesYieldOnlyRealKeysAndNeverStick) {
  std::set<std::uint8_t> scan_codes;
  for (const auto& [name, key] : pc_keys()) {
    if (key.character == 0) scan_codes.insert(key.scan_code);
  }
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    KeyDecoder decoder;
    std::int64_t now = 0;
    for (int n = 0; n < 64; ++n) {
      std::string bytes(1 + random() % 8, '\0');
      for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? 0x1B : random() % 256);
      decoder.feed(bytes, now);
      now += static_cast<std::int64_t>(random() % (2 * gap));
    }
    decoder.expire(now + gap);
    EXPECT_FALSE(decoder.incomplete());
    for (const PcKey& key : drain(decoder)) {
      if (key.character == 0) {
        EXPECT_EQ(scan_codes.count(key.scan_code), 1u) << "scan code " << int{key.scan_code};
      } else {
        EXPECT_EQ(key.scan_code, 0);
      }
    }
  }
}

TEST(KeyDecoderQueue, ClearForgetsKeysAndHalfSequences) {
  KeyDecoder decoder;
  decoder.feed("ab\033[1", 0);
  ASSERT_TRUE(decoder.has_key());
  decoder.clear();
  EXPECT_FALSE(decoder.has_key());
  EXPECT_FALSE(decoder.incomplete());
  decoder.feed("A", 1);  // the tail of the forgotten sequence is an ordinary letter now
  EXPECT_EQ(drain(decoder), std::vector<PcKey>{plain_key('A')});
}

}  // namespace
}  // namespace gq
