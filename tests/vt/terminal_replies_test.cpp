// The terminal's answers to the start-up queries: told apart from keys by the key decoder,
// read into what they say, and the settings they allow written and given back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/vt/key_decoder.h"
#include "console/vt/terminal_replies.h"
#include "console/vt/terminal_settings.h"

namespace gq {
namespace {

// Pops until the decoder has no key left, so a second call returns only the keys decoded since the
// first.
std::vector<PcKey> keys_of(KeyDecoder& decoder) {
  std::vector<PcKey> keys;
  while (const std::optional<PcKey> key = decoder.pop_key()) keys.push_back(*key);
  return keys;
}

// Replies are popped apart from keys, so the two lists show the order within each kind but not how
// they were mixed in the input.
std::vector<std::string> replies_of(KeyDecoder& decoder) {
  std::vector<std::string> replies;
  while (const std::optional<std::string> reply = decoder.pop_reply()) replies.push_back(*reply);
  return replies;
}

// A terminal answers queries in the order it gets them. Once the answer to the closing ESC [ c is
// in, a query still unanswered will stay so, which is why nothing may follow the fence.
TEST(ProbeQueries, OneWriteFencedByThePrimaryDeviceAttributes) {
  ProbeRequest request;
  const std::string all = probe_queries(request);
  EXPECT_TRUE(all.ends_with("\033[c")) << "the fence comes last";
  // These are searched for anywhere in the string, so their order among themselves is free. The
  // two palette pieces are the start and the end of one query that asks for colours 0 to 15 and
  // closes with BEL.
  for (const std::string_view query :
       {"\033[>0q", "\033[?u", "\033[?2026$p", "\033P$q q\033\\", "\033]4;0;?;1;?", ";15;?\a",
        "\033[>c", "\033[6n"}) {
    EXPECT_NE(all.find(query), std::string::npos) << "missing " << testing::PrintToString(query);
  }
  // The probe glyph is erased again on the line it was printed on.
  EXPECT_NE(all.find(std::string("\r") + std::string(probe_glyph_utf8) + "\033[6n\r\033[K"),
            std::string::npos);

  request.glyph_width = false;
  request.palette = false;
  request.identity = false;
  const std::string plain = probe_queries(request);
  EXPECT_EQ(plain, "\033[>c\033[c") << "the device attributes alone";
  EXPECT_EQ(plain.find("\033[6n"), std::string::npos);
  EXPECT_EQ(plain.find("\033]4"), std::string::npos);
  EXPECT_EQ(plain.find(probe_glyph_utf8), std::string::npos);

  request.palette_through_screen = true;
  const std::string through_screen = probe_queries(request);
  EXPECT_NE(through_screen.find("\033P\033]4;0;?"), std::string::npos);
  EXPECT_TRUE(through_screen.ends_with(";15;?\a\033[c\033\\"))
      << "the terminal outside screen answers last, after its own fence";
  // One fence is answered by screen itself and one by the terminal around it. A reader that
  // stopped at the first would miss the palette, which comes before the second.
  EXPECT_EQ(fences_asked(request), 2);
}

TEST(KeyDecoderReplies, AnswersAreNeverKeysAndKeysAroundThemKeepTheirOrder) {
  KeyDecoder decoder;
  // This has to come before the feed. ESC [1;2R is also a key, and without the allowance it would
  // land among the keys.
  decoder.expect_cursor_reports(1);
  // What xterm sends back, with a reader's Space and Down typed in between.
  const std::string input = std::string(" ") + "\033[1;2R" + "\033P>|XTerm(379)\033\\" +
                            "\033[A" + "\033]4;3;rgb:cdcd/cdcd/0000\a" +
                            "\033P1$r2 q\033\\" + "\033[?2026;0$y" + "\033[>41;379;0c" +
                            "\033[?64;1;2;6;9;15;16;17;18;21;22;28c" + "\033[B";
  decoder.feed(input, 0);
  // Time is moved far past the feed so that bytes still held back undecided would show up in the
  // lists below.
  decoder.expire(1000);
  EXPECT_EQ(keys_of(decoder), (std::vector<PcKey>{keys::space, keys::up, keys::down}));
  const std::vector<std::string> replies = replies_of(decoder);
  // Ten pieces went in: Space, Up and Down are the three keys, and the other seven are replies.
  ASSERT_EQ(replies.size(), 7u);
  EXPECT_EQ(replies[0], "\033[1;2R");
  EXPECT_EQ(replies[1], "\033P>|XTerm(379)\033\\");
  EXPECT_EQ(replies[2], "\033]4;3;rgb:cdcd/cdcd/0000\a");
  EXPECT_EQ(replies[6], "\033[?64;1;2;6;9;15;16;17;18;21;22;28c") << "longer than any key";
}

TEST(KeyDecoderReplies, AStringEndedByALoneEscapeAsRxvtEndsIt) {
  KeyDecoder decoder;
  decoder.feed("\033]4;0;rgb:0000/0000/0000\033\033]4;1;rgb:cdcd/0000/0000\033\033[>85;95;0c", 0);
  // Here the ESC is the last byte and could still be the first half of ESC \, so the string is
  // completed by expire and not by further input.
  decoder.feed("\033]4;7;rgb:e5e5/e5e5/e5e5\033", 1);
  decoder.expire(1000);
  EXPECT_EQ(replies_of(decoder),
            (std::vector<std::string>{"\033]4;0;rgb:0000/0000/0000\033\\",
                                      "\033]4;1;rgb:cdcd/0000/0000\033\\", "\033[>85;95;0c",
                                      "\033]4;7;rgb:e5e5/e5e5/e5e5\033\\"}));
  // The closing ESC bytes must not turn up as presses of Escape.
  EXPECT_TRUE(keys_of(decoder).empty());
}

TEST(KeyDecoderReplies, ACursorReportIsAKeyUnlessOneIsExpected) {
  KeyDecoder decoder;
  decoder.feed("\033[1;2R", 0);  // Shift+F3 in xterm's form
  EXPECT_EQ(keys_of(decoder), (std::vector<PcKey>{extended_key(0x56)}));
  EXPECT_TRUE(replies_of(decoder).empty());

  // The allowance is a count that each report uses up: of two equal sequences the first becomes a
  // reply and the second is Shift+F3 again.
  decoder.expect_cursor_reports(1);
  decoder.feed("\033[1;2R\033[1;2R", 0);
  EXPECT_EQ(replies_of(decoder), (std::vector<std::string>{"\033[1;2R"}));
  EXPECT_EQ(keys_of(decoder), (std::vector<PcKey>{extended_key(0x56)})) << "only one was asked for";
}

TEST(KeyDecoderReplies, BoundedInLengthAndNumber) {
  KeyDecoder decoder;
  std::string flood = "\033]4;0;";
  // Past the limit the decoder must still read on to the BEL. If it gave up at the limit, the
  // remaining letters would come out as typed keys; the one Space after the BEL shows that it
  // found the end.
  flood.append(KeyDecoder::max_reply_bytes * 4, 'a');
  flood += "\a ";
  decoder.feed(flood, 0);
  EXPECT_TRUE(replies_of(decoder).empty()) << "an overlong string is swallowed unread";
  EXPECT_EQ(keys_of(decoder), (std::vector<PcKey>{keys::space}));

  std::string many;
  // Three times the limit arrives in one feed with nothing popped in between. The surplus is
  // dropped and does not fall back to being keys.
  for (std::size_t i = 0; i < KeyDecoder::max_replies * 3; ++i) many += "\033[?1u";
  decoder.feed(many, 0);
  EXPECT_EQ(replies_of(decoder).size(), KeyDecoder::max_replies);
  EXPECT_TRUE(keys_of(decoder).empty());
}

TEST(ReadReply, EachAnswerSaysWhatItSays) {
  struct Case {
    std::string sequence;
    // The expected result of read_reply: whether the sequence was accepted as an answer, even if
    // it sets nothing that is kept, as with the report on mode 25.
    bool known;
    std::function<bool(const TerminalAnswers&)> check;
  };
  const std::vector<Case> cases = {
      {"\033[?62;22c", true, [](const TerminalAnswers& a) { return a.fences == 1; }},
      {"\033[?6c", true, [](const TerminalAnswers& a) { return a.fences == 1; }},  // the Linux console
      {"\033[>83;40900;0c", true, [](const TerminalAnswers& a) { return a.secondary_id == 83; }},
      {"\033P>|kitty(0.26.5)\033\\", true,
       [](const TerminalAnswers& a) { return a.version == "kitty(0.26.5)"; }},
      {"\033P>|tmux 3.3a\033\\", true, [](const TerminalAnswers& a) { return a.version == "tmux 3.3a"; }},
      {"\033[?15u", true, [](const TerminalAnswers& a) { return a.keyboard_flags == 15; }},
      {"\033[?2026;2$y", true, [](const TerminalAnswers& a) { return a.synchronized_output == 2; }},
      {"\033[?25;1$y", true, [](const TerminalAnswers& a) { return !a.synchronized_output; }},
      {"\033P1$r4 q\033\\", true, [](const TerminalAnswers& a) { return a.cursor_style == 4; }},
      {"\033P0$r\033\\", false, [](const TerminalAnswers& a) { return !a.cursor_style; }},
      {"\033[12;3R", true, [](const TerminalAnswers& a) { return a.glyph_column == 3; }},
      {"\033]4;7;rgb:e5e5/e5e5/e5e5\033\\", true,
       [](const TerminalAnswers& a) { return a.palette[7] == "rgb:e5e5/e5e5/e5e5"; }},
      // Several colours in one answer, as some terminals give them.
      {"\033]4;1;rgb:cd/00/00;2;rgb:00/cd/00\a", true,
       [](const TerminalAnswers& a) { return a.palette[1] && a.palette[2] && !a.palette[0]; }},
      // Nothing that could be written back unsafely is kept.
      {"\033]4;1;rgb:00/00/00\033[2J\a", false, [](const TerminalAnswers& a) { return !a.palette[1]; }},
      {"\033]4;16;rgb:00/00/00\a", false, [](const TerminalAnswers& a) { return !a.palette[0]; }},
      {"\033]4;2;?\a", false, [](const TerminalAnswers& a) { return !a.palette[2]; }},
      {"\033P>|bad\x01name\033\\", false, [](const TerminalAnswers& a) { return !a.version; }},
      {"\033[?1;2;3u", false, [](const TerminalAnswers& a) { return !a.keyboard_flags; }},
      {"\033[5~", false, [](const TerminalAnswers& a) { return a.replies == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sequence));
    // Fresh for each case, so a field set by an earlier reply cannot make a later check pass.
    TerminalAnswers answers;
    EXPECT_EQ(read_reply(c.sequence, answers), c.known);
    // Checked for refused replies too: a false result must also leave the field unset, as for
    // colour 16, which lies outside the palette of 0 to 15.
    EXPECT_TRUE(c.check(answers));
  }
}

TEST(ReadReply, ColourSpecsAreCheckedBeforeTheyAreWrittenBack) {
  for (const std::string_view good : {"rgb:0/0/0", "rgb:ffff/0000/ABCD", "rgb:aa/55/00"}) {
    EXPECT_TRUE(valid_colour_value(good)) << good;
  }
  // Each entry breaks one rule: three channels, one to four hex digits in each, the rgb: prefix,
  // and nothing after. The trailing ESC matters because the value is later placed inside an escape
  // string, which that byte would end.
  for (const std::string_view bad : {"", "rgb:", "rgb:00/00", "rgb:00/00/00/00", "rgb:00000/0/0",
                                     "rgb:0g/00/00", "rgbi:1/1/1", "rgb:00//00", "rgb:00/00/00\033"}) {
    EXPECT_FALSE(valid_colour_value(bad)) << testing::PrintToString(bad);
  }
}

TEST(TerminalSettings, VgaPaletteByAnsiNumberAndTheTerminalsOwnBack) {
  // ANSI and PC numbers swap the red and blue bits. ANSI 1 (binary 001) is red, which is PC 4
  // (100), and ANSI 3 (011) is PC 6 (110).
  const std::string set = vga_palette_set(false);
  EXPECT_TRUE(set.starts_with("\033]4;0;rgb:00/00/00;1;rgb:aa/00/00;2;rgb:00/aa/00;3;rgb:aa/55/00;"))
      << "ANSI 3 is the PC's brown";
  EXPECT_NE(set.find(";4;rgb:00/00/aa;"), std::string::npos) << "ANSI 4 is the PC's blue";
  EXPECT_NE(set.find(";7;rgb:aa/aa/aa;8;rgb:55/55/55;"), std::string::npos);
  EXPECT_NE(set.find(";12;rgb:55/55/ff;"), std::string::npos) << "ANSI 12 is the PC's light blue";
  EXPECT_TRUE(set.ends_with(";15;rgb:ff/ff/ff\033\\"));
  // The wrapped form drops the two bytes of the closing ESC \, ends the palette string with BEL,
  // and then closes the wrapper with its own ESC \.
  EXPECT_EQ(vga_palette_set(true), "\033P" + set.substr(0, set.size() - 2) + "\a\033\\");

  TerminalAnswers answers;
  // The red channel carries the colour's own number, so the restored string shows which slot each
  // value came from.
  for (std::size_t i = 0; i < 16; ++i) answers.palette[i] = "rgb:" + std::to_string(i) + "/0/0";
  // With slot 5 empty the list must go from 4 straight to 6, and colour 5 is reset by a separate
  // sequence at the end.
  answers.palette[5].reset();
  const std::string back = palette_restore(answers, false);
  EXPECT_TRUE(back.starts_with("\033]4;0;rgb:0/0/0;1;rgb:1/0/0;"));
  EXPECT_NE(back.find(";4;rgb:4/0/0;6;rgb:6/0/0;"), std::string::npos);
  EXPECT_TRUE(back.ends_with("\033]104;5\033\\")) << "one it did not report goes back to the default";

  // With no style reported, 0 asks for the terminal's default cursor.
  EXPECT_EQ(cursor_shape_restore(TerminalAnswers{}), "\033[0 q");
  answers.cursor_style = 2;
  EXPECT_EQ(cursor_shape_restore(answers), "\033[2 q");
  EXPECT_EQ(pc_cursor_shape, "\033[3 q");
  EXPECT_EQ(through_screen(pc_cursor_shape), "\033P\033[3 q\033\\");
}

}  // namespace
}  // namespace gq
