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

// Feeds all of `bytes` at `at_ms`, taking keys out whenever the keyboard buffer fills.
void feed_all(KeyDecoder& decoder, std::string_view bytes, std::int64_t at_ms,
              std::vector<PcKey>& keys) {
  while (!bytes.empty()) {
    bytes.remove_prefix(decoder.feed(bytes, at_ms));
    const std::vector<PcKey> taken = drain(decoder);
    keys.insert(keys.end(), taken.begin(), taken.end());
  }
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

// What a row of term-keys.tsv decodes to. One row is read differently on purpose: ESC ESC,
// which a terminal also sends for Escape pressed twice quickly or held down, is two Escapes
// rather than the Alt+Escape the table gives it, which would lose both presses.
std::vector<PcKey> expected_for(const test::TermKey& row) {
  if (row.sequence == "\033\033") return {keys::escape, keys::escape};
  return expected_for(row.key);
}

TEST(KeyDecoderTable, EveryTerminalSequenceDecodesToItsPcKey) {
  const auto keys = term_keys();
  ASSERT_GT(keys.size(), 200u);
  for (const test::TermKey& row : keys) {
    SCOPED_TRACE(row.written + " -> " + row.key);
    ASSERT_EQ(expected_for(row.key).size(), 1u) << "key missing from pc-scancodes.tsv";
    EXPECT_EQ(decode(row.sequence), expected_for(row));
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
    EXPECT_EQ(drain(decoder), expected_for(row));
  }
}

// ESC in front of any sequence: the table's own entry if it has one (ESC TAB is Shift+Tab),
// else Alt with an unmodified key where the PC has that code, else nothing. In front of a
// sequence that itself begins with ESC it is an Escape of its own.
TEST(KeyDecoderTable, EscapeBeforeASequenceIsAltWithThatKey) {
  const auto table = term_keys();
  for (const test::TermKey& row : table) {
    const std::string sequence = "\033" + row.sequence;
    SCOPED_TRACE(printable(sequence) + " (ESC + " + row.key + ")");
    std::vector<PcKey> expected = expected_for("Alt+" + row.key);
    if (row.sequence[0] == '\033') {
      expected = {keys::escape};
      const std::vector<PcKey> rest = expected_for(row);
      expected.insert(expected.end(), rest.begin(), rest.end());
    }
    for (const test::TermKey& other : table) {
      if (other.sequence == sequence && sequence != "\033\033") expected = expected_for(other.key);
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
    EXPECT_EQ(decode(utf8), control_glyph
                                ? std::vector<PcKey>{}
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
      {"two Escapes a gap apart",
       {{"\033", 0}, {"\033", gap}},
       2 * gap,
       {keys::escape, keys::escape}},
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

// Escape pressed twice quickly, held down (key repeat sends one every 30-40 ms) or handed
// over together by tmux or screen: every press counts, and each one before another at once.
TEST(KeyDecoderTiming, EveryEscapeCountsHowEverCloseTheNextOne) {
  const std::vector<TimingCase> cases = {
      {"ESC ESC in one read", {{"\033\033", 0}}, gap, {keys::escape, keys::escape}},
      {"ESC ESC 35 ms apart", {{"\033", 0}, {"\033", 35}}, 35 + gap, {keys::escape, keys::escape}},
      {"ESC ESC ESC in one read",
       {{"\033\033\033", 0}},
       gap,
       {keys::escape, keys::escape, keys::escape}},
      {"held Escape: five repeats 30 ms apart",
       {{"\033", 0}, {"\033", 30}, {"\033", 60}, {"\033", 90}, {"\033", 120}},
       120 + gap,
       std::vector<PcKey>(5, keys::escape)},
      {"ESC ESC [ A: Escape, then Up", {{"\033\033[A", 0}}, gap, {keys::escape, keys::up}},
      {"ESC ESC [ A split after each ESC",
       {{"\033", 0}, {"\033", 5}, {"[A", 10}},
       100,
       {keys::escape, keys::up}},
      {"ESC ESC a: Escape, then Alt+A", {{"\033\033a", 0}}, gap, {keys::escape, extended_key(30)}},
      {"ESC, then an unknown sequence: Escape only", {{"\033\033[99~", 0}}, gap, {keys::escape}},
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

TEST(KeyDecoderTiming, AnEscapeFollowedByAnotherActsWithoutWaitingForTheGap) {
  KeyDecoder decoder;
  decoder.feed("\033", 0);
  EXPECT_FALSE(decoder.has_key());
  decoder.feed("\033", 1);
  EXPECT_EQ(decoder.pop_key(), keys::escape);  // the first, before any gap has passed
  EXPECT_TRUE(decoder.incomplete());           // the second may still begin a sequence
  decoder.expire(1 + gap);
  EXPECT_EQ(drain(decoder), std::vector<PcKey>{keys::escape});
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

// A paste whose closing marker never comes (or comes cut short) must not turn the keyboard
// off: a quiet gap ends it, and so does a length past any real paste.
TEST(KeyDecoderSwallowing, APasteWithoutItsEndStopsSwallowingAfterAGapOrACap) {
  constexpr std::int64_t paste_gap = KeyDecoder::paste_gap_ms;
  const std::vector<TimingCase> cases = {
      {"no end marker, Escape after the paste gap",
       {{"\033[200~text\r", 0}, {"\033", paste_gap}},
       paste_gap + gap,
       {keys::escape}},
      {"the end marker cut short, then a key after the gap",
       {{"\033[200~text\033[20", 0}, {"x", paste_gap}},
       paste_gap + gap,
       {plain_key('x')}},
      {"a slow paste with pauses just under the gap is still one paste",
       {{"\033[200~a", 0}, {"\033[B", paste_gap - 1}, {"\r", 2 * paste_gap - 2},
        {"\033[201~y", 3 * paste_gap - 3}},
       3 * paste_gap,
       {plain_key('y')}},
      {"a key just inside the gap is part of the paste",
       {{"\033[200~", 0}, {"x", paste_gap - 1}, {"y", 2 * paste_gap}},
       3 * paste_gap,
       {plain_key('y')}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    for (const Timed& part : c.input) decoder.feed(part.bytes, part.at_ms);
    decoder.expire(c.settle_at_ms);
    EXPECT_FALSE(decoder.in_paste());
    EXPECT_FALSE(decoder.deadline_ms());
    EXPECT_EQ(drain(decoder), c.expected);
  }

  KeyDecoder waiting;
  waiting.feed("\033[200~abc", 100);
  EXPECT_TRUE(waiting.in_paste());
  EXPECT_EQ(waiting.deadline_ms(), 100 + paste_gap);  // so a device wakes to end it

  // The cap, met in one stream without a pause: the byte past it is typing again.
  const std::string start = "\033[200~";
  const std::string end = "\033[201~";
  const std::size_t cap = KeyDecoder::paste_max_bytes;
  struct CapCase {
    const char* name;
    std::string bytes;
    std::vector<PcKey> expected;
  };
  const std::vector<CapCase> cap_cases = {
      {"the cap reached, then a key", start + std::string(cap, 'a') + "b", {plain_key('b')}},
      {"the end marker just inside the cap", start + std::string(cap - end.size(), 'a') + end + "b",
       {plain_key('b')}},
      {"one byte short of the cap", start + std::string(cap - 1, 'a') + "b", {}},
  };
  for (const CapCase& c : cap_cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::vector<PcKey> decoded;
    feed_all(decoder, c.bytes, 0, decoded);
    EXPECT_EQ(decoded, c.expected);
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
    tokens.push_back({row.sequence, expected_for(row)});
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
    std::vector<PcKey> decoded;
    for (const Timed& part : parts) {
      // Cut each timed part into random reads at the same moment.
      std::size_t at = 0;
      while (at < part.bytes.size()) {
        const std::size_t size = std::min<std::size_t>(1 + random() % 7, part.bytes.size() - at);
        feed_all(decoder, std::string_view(part.bytes).substr(at, size), part.at_ms, decoded);
        at += size;
      }
    }
    decoder.expire(now + gap);
    const std::vector<PcKey> last = drain(decoder);
    decoded.insert(decoded.end(), last.begin(), last.end());
    EXPECT_EQ(decoded, expected);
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
    std::vector<PcKey> decoded;
    std::int64_t now = 0;
    for (int n = 0; n < 64; ++n) {
      std::string bytes(1 + random() % 8, '\0');
      for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? 0x1B : random() % 256);
      feed_all(decoder, bytes, now, decoded);
      now += static_cast<std::int64_t>(random() % (2 * gap));
    }
    decoder.expire(now + gap);
    EXPECT_FALSE(decoder.incomplete());
    const std::vector<PcKey> last = drain(decoder);
    decoded.insert(decoded.end(), last.begin(), last.end());
    for (const PcKey& key : decoded) {
      if (key.character == 0) {
        EXPECT_EQ(scan_codes.count(key.scan_code), 1u) << "scan code " << int{key.scan_code};
      } else {
        EXPECT_EQ(key.scan_code, 0);
      }
    }
  }
}

// The progressive keyboard protocol's key forms ("disambiguate escape codes"): each means the
// PC key its classic form means, and needs no gap, since none is a prefix of another key.
struct ProtocolCase {
  const char* bytes;
  const char* key;  // a pc-scancodes.tsv name; empty: no key, or the character typed
  const char* why = "";
  char typed = 0;
};

const std::vector<ProtocolCase>& protocol_cases() {
  static const std::vector<ProtocolCase> cases = {
      {"\033[27u", "Escape"},
      {"\033[27;1u", "Escape", "modifiers given as none"},
      {"\033[27;1:1u", "Escape", "a press event"},
      {"\033[27;1:2u", "Escape", "a repeat event"},
      {"\033[27;1:3u", "", "a release event"},
      {"\033[27;2u", "Escape", "Shift+Escape is Escape, as a classic terminal sends it"},
      {"\033[27;3u", "Alt+Escape"},
      {"\033[27;65u", "Escape", "Caps Lock on"},
      {"\033[13u", "Enter"},
      {"\033[13;2u", "Enter", "Shift+Enter"},
      {"\033[13;5u", "Enter", "Ctrl+Enter, as classic terminals send it"},
      {"\033[13;3u", "Alt+Enter"},
      {"\033[9u", "Tab"},
      {"\033[9;2u", "Shift+Tab"},
      {"\033[9;3u", "Shift+Tab", "Alt+Tab is ESC TAB, which term-keys.tsv reads as Shift+Tab"},
      {"\033[127u", "Backspace"},
      {"\033[127;5u", "Backspace", "Ctrl+Backspace is BS"},
      {"\033[127;3u", "Alt+Backspace"},
      {"\033[97;5u", "Ctrl+A"},
      {"\033[99;5u", "Ctrl+C"},
      {"\033[122;5u", "Ctrl+Z"},
      {"\033[97;6u", "Ctrl+A", "Ctrl+Shift+A"},
      {"\033[97;69u", "Ctrl+A", "with Caps Lock on"},
      {"\033[97:65;6u", "Ctrl+A", "with the shifted key given"},
      {"\033[97;3u", "Alt+A"},
      {"\033[97;4u", "Alt+A", "Alt+Shift+A"},
      {"\033[122;3u", "Alt+Z"},
      {"\033[49;3u", "Alt+1"},
      {"\033[91;5u", "Escape", "Ctrl+[ is ESC"},
      {"\033[93;5u", "Ctrl+]"},
      {"\033[50;5u", "Ctrl+2"},
      {"\033[32;5u", "Ctrl+2", "Ctrl+Space is NUL"},
      {"\033[97;7u", "", "Ctrl+Alt+A has no PC code"},
      {"\033[97;9u", "", "Super+A"},
      {"\033[97;33u", "", "Meta+A"},
      {"\033[233;5u", "", "Ctrl with a non-ASCII letter"},
      {"\033[57441u", "", "Left Shift alone"},
      {"\033[57376u", "", "F13"},
      {"\033[1;5A", "Ctrl+Up"},
      {"\033[1;3B", "Alt+Down"},
      {"\033[1;2C", "Shift+Right"},
      {"\033[1;69A", "Ctrl+Up", "with Caps Lock on"},
      {"\033[1;129D", "Left", "Num Lock alone"},
      {"\033[1;9A", "", "Super+Up"},
      {"\033[1;1H", "Home", "modifiers given as none"},
      {"\033[1;5F", "Ctrl+End"},
      {"\033[5;5~", "Ctrl+PgUp"},
      {"\033[3;3~", "Alt+Delete"},
      {"\033[3;133~", "Ctrl+Delete", "with Num Lock on"},
      {"\033[6;2:3~", "", "a release event"},
      {"\033[P", "F1"},
      {"\033[Q", "F2"},
      {"\033[R", "F3"},
      {"\033[S", "F4"},
      {"\033[1;2P", "Shift+F1"},
      {"\033[1;69S", "Ctrl+F4", "with Caps Lock on"},
      {"\033[57419u", "Up", "keypad Up"},
      {"\033[57419;5u", "Ctrl+Up", "keypad Ctrl+Up"},
      {"\033[57421u", "PgUp", "keypad Page Up"},
      {"\033[57426;3u", "Alt+Delete", "keypad Alt+Delete"},
      {"\033[57414u", "Enter", "keypad Enter"},
      {"\033[57399u", "", "keypad 0", '0'},
      {"\033[57413;2u", "", "keypad + with Shift", '+'},
      {"\033[?1u", "", "the terminal's answer to the flags query, not a key"},
  };
  return cases;
}

TEST(KeyDecoderProtocol, EveryKeyFormMeansItsClassicKeyAtOnceAndInAnyReads) {
  for (const ProtocolCase& c : protocol_cases()) {
    const std::string bytes = c.bytes;
    SCOPED_TRACE(printable(bytes) + " " + c.why);
    std::vector<PcKey> expected;
    if (*c.key != '\0') {
      expected = expected_for(c.key);
      ASSERT_EQ(expected.size(), 1u) << c.key << " missing from pc-scancodes.tsv";
    } else if (c.typed != 0) {
      expected = {plain_key(static_cast<std::uint8_t>(c.typed))};
    }
    KeyDecoder whole;
    whole.feed(bytes, 0);
    EXPECT_FALSE(whole.incomplete());  // no gap to wait for
    EXPECT_EQ(drain(whole), expected);

    KeyDecoder split;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      split.feed(std::string_view(bytes).substr(at, 1), static_cast<std::int64_t>(at) * (gap - 1));
    }
    EXPECT_FALSE(split.incomplete());
    EXPECT_EQ(drain(split), expected);

    // Between keys and after an Escape of its own it changes nothing around it.
    EXPECT_EQ(decode("x" + bytes + "\033\033[27u"), [&] {
      std::vector<PcKey> keys_around{plain_key('x')};
      keys_around.insert(keys_around.end(), expected.begin(), expected.end());
      keys_around.insert(keys_around.end(), {keys::escape, keys::escape});
      return keys_around;
    }());
  }
}

// Ctrl+\ ends the program at once: a classic terminal's tty raises SIGQUIT for it, but with
// the protocol's flags pushed it arrives as a key code instead.
TEST(KeyDecoderProtocol, CtrlBackslashAndCtrlPauseAreABreakNotAKey) {
  for (const std::string bytes : {"\033[92;5u", "\033[92;69u", "\033[57362;5u", "\033[52;5u"}) {
    SCOPED_TRACE(printable(bytes));
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.take_break());
    decoder.feed("a" + bytes.substr(0, 3), 0);
    decoder.feed(bytes.substr(3) + "b", 1);
    EXPECT_TRUE(decoder.take_break());
    EXPECT_FALSE(decoder.take_break());  // once
    EXPECT_EQ(drain(decoder), (std::vector<PcKey>{plain_key('a'), plain_key('b')}));
  }
  for (const std::string bytes : {"\034", "\033[92;3u", "\033[57362u", "\033[92;1:3u"}) {
    SCOPED_TRACE(printable(bytes));
    KeyDecoder decoder;
    decoder.feed(bytes, 0);
    decoder.expire(gap);
    EXPECT_FALSE(decoder.take_break());
  }
}

// The keyboard buffer is fixed: once full, the decoder takes no more bytes, so the caller
// holds them (and a device stops reading the terminal). Nothing is lost or reordered, and a
// byte that completes two keys at once still finds room for both.
TEST(KeyDecoderQueue, AFullBufferTakesNoMoreBytesAndLosesNone) {
  KeyDecoder decoder;
  const std::string letters(100, 'a');
  const std::size_t taken = decoder.feed(letters, 0);
  EXPECT_GE(taken, KeyDecoder::buffer_keys - KeyDecoder::max_keys_per_step);
  EXPECT_LE(taken, KeyDecoder::buffer_keys);
  EXPECT_FALSE(decoder.has_room());
  EXPECT_EQ(decoder.feed("b", 0), 0u);
  EXPECT_EQ(drain(decoder).size(), taken);
  EXPECT_TRUE(decoder.has_room());

  // A slow reader that takes one key between feeds gets the same keys as one that drains
  // everything at once, in the same order, including bytes that complete two keys at once
  // ("ESC [" broken by a control byte is Alt+[ and then that byte's key).
  std::mt19937 random(13);
  const std::vector<std::string> pieces = {"a", "\033[A", "\033[\x01", "\033O\t", "\xC3\xA9",
                                           "\033[200~xyz\033[201~", "\033\033\033", "\r"};
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes;
    for (int n = 0; n < 200; ++n) bytes += pieces[random() % pieces.size()];
    KeyDecoder eager;
    std::vector<PcKey> expected;
    feed_all(eager, bytes, 0, expected);
    KeyDecoder slow;
    std::vector<PcKey> got;
    std::string_view rest = bytes;
    while (!rest.empty() || slow.has_key()) {
      rest.remove_prefix(slow.feed(rest, 0));
      if (const std::optional<PcKey> key = slow.pop_key()) got.push_back(*key);
    }
    EXPECT_EQ(got, expected);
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
