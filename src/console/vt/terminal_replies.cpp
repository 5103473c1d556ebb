/*
 * Builds the string of queries sent to the terminal and reads its answers into TerminalAnswers.
 * probe_queries places the optional queries first and the primary device attributes request behind
 * them, so that its answer marks the end of the others. read_reply takes one complete sequence at
 * a time, tries it as CSI, then DCS, then OSC, and counts it when a reader accepts it. Numbers and
 * colours are checked in full before they are stored, so a malformed one leaves its field as it
 * was.
 */
#include "terminal_replies.h"

#include <algorithm>
#include <charconv>

namespace gq {
namespace {

constexpr std::string_view csi = "\033[";
constexpr std::string_view osc = "\033]";
constexpr std::string_view dcs = "\033P";

// One OSC 4 string asks for all sixteen colours: "4;0;?;1;?" and so on up to ";15;?", then the
// caller's terminator.
std::string palette_query(std::string_view terminator) {
  std::string query(osc);
  query += '4';
  for (int colour = 0; colour < 16; ++colour) {
    query += ';';
    query += std::to_string(colour);
    query += ";?";
  }
  query += terminator;
  return query;
}

// Numbers separated by ';' (an empty one counts as 0); empty when anything else is there.
std::optional<std::vector<int>> numbers(std::string_view text) {
  std::vector<int> values;
  // No text gives an empty list rather than a single 0 and still counts as success, so callers
  // that need a value check the count. "1;;3" gives 1, 0, 3.
  if (text.empty()) return values;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', at), text.size());
    int value = 0;
    if (end > at) {
      const auto result = std::from_chars(text.data() + at, text.data() + end, value);
      // The whole field must be used up, so "12x" fails, as does a number too large for int.
      // from_chars accepts a minus sign, hence the test for negative values.
      if (result.ec != std::errc() || result.ptr != text.data() + end || value < 0) return std::nullopt;
    }
    values.push_back(value);
    if (end == text.size()) return values;
    at = end + 1;
  }
}

// The body of a string sequence without its introducer and terminator (BEL or ESC \).
std::optional<std::string_view> string_body(std::string_view sequence, std::string_view introducer) {
  if (!sequence.starts_with(introducer)) return std::nullopt;
  sequence.remove_prefix(introducer.size());
  if (sequence.ends_with("\033\\")) {
    sequence.remove_suffix(2);
  } else if (sequence.ends_with('\a')) {
    sequence.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  return sequence;
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are above
// 0x7E). Empty text passes.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// "4;n;rgb:..." possibly several in one answer ("4;0;rgb:...;1;rgb:...").
bool read_palette(std::string_view body, TerminalAnswers& answers) {
  if (!body.starts_with("4;")) return false;
  body.remove_prefix(2);
  bool any = false;
  while (!body.empty()) {
    const std::size_t first = body.find(';');
    if (first == std::string_view::npos) break;
    // In "1;rgb:aa/00/00;7;rgb:aa/aa/aa" first is 1 and second is 14, so the value is the 12
    // characters between; the last pair has no second ';' and runs to the end.
    const std::size_t second = std::min(body.find(';', first + 1), body.size());
    int colour = -1;
    const auto result = std::from_chars(body.data(), body.data() + first, colour);
    const std::string_view value = body.substr(first + 1, second - first - 1);
    // A pair that fails here is skipped and the later ones are still read; one good pair is enough
    // for the answer to count.
    if (result.ec == std::errc() && result.ptr == body.data() + first && colour >= 0 &&
        colour < 16 && valid_colour_value(value)) {
      answers.palette[static_cast<std::size_t>(colour)] = std::string(value);
      any = true;
    }
    if (second >= body.size()) break;
    body.remove_prefix(second + 1);
  }
  return any;
}

bool read_csi(std::string_view sequence, TerminalAnswers& answers) {
  // Three bytes are the least that hold the introducer and a final byte; with fewer, size() - 3
  // below would wrap round.
  if (!sequence.starts_with(csi) || sequence.size() < 3) return false;
  const char final_byte = sequence.back();
  std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  const char marker = parameters.empty() ? '\0' : parameters.front();
  if (final_byte == 'c' && marker == '?') {  // primary device attributes: the fence
    // The numbers only have to parse; their values are not kept.
    if (!numbers(parameters.substr(1))) return false;
    ++answers.fences;
    return true;
  }
  if (final_byte == 'c' && marker == '>') {
    const std::optional<std::vector<int>> values = numbers(parameters.substr(1));
    if (!values || values->empty()) return false;
    answers.secondary_id = values->front();
    return true;
  }
  if (final_byte == 'u' && marker == '?') {
    const std::optional<std::vector<int>> values = numbers(parameters.substr(1));
    if (!values || values->size() != 1) return false;
    answers.keyboard_flags = values->front();
    return true;
  }
  if (final_byte == 'y' && marker == '?' && parameters.ends_with('$')) {
    // Drops the '?' and the '$': "?2026;1$" becomes "2026;1". Both are known to be there, so the
    // length cannot wrap.
    const std::optional<std::vector<int>> values =
        numbers(parameters.substr(1, parameters.size() - 2));
    if (!values || values->size() != 2) return false;
    // An answer about another mode is accepted and counted, but nothing is stored.
    if ((*values)[0] == 2026) answers.synchronized_output = (*values)[1];
    return true;
  }
  if (final_byte == 'R') {
    const std::optional<std::vector<int>> values = numbers(parameters);
    if (!values || values->size() != 2) return false;
    answers.glyph_column = (*values)[1];
    return true;
  }
  return false;
}

}  // namespace

std::string probe_queries(const ProbeRequest& request) {
  std::string out;
  if (request.glyph_width) {
    // The carriage return puts the glyph in column 1, so the reported column depends on its width
    // alone: 2 for one cell, 3 for two.
    out += '\r';
    out += probe_glyph_utf8;
    out += "\033[6n\r\033[K";
  }
  if (request.identity) {
    out += "\033[>0q";         // XTVERSION
    out += "\033[?u";          // progressive keyboard flags
    out += "\033[?2026$p";     // DECRQM: synchronized output
    out += "\033P$q q\033\\";  // DECRQSS: the cursor style
  }
  // BEL ends the palette query: rxvt answers an ESC \ query with a lone ESC, and inside
  // screen's pass-through string ESC \ would end that string.
  if (request.palette) out += palette_query("\a");
  out += "\033[>c";  // secondary device attributes
  out += "\033[c";   // primary: the fence
  // screen hands a DCS string's content to its own terminal, whose answers come after
  // screen's own: a second fence, from that terminal.
  if (request.palette_through_screen) out += "\033P" + palette_query("\a") + "\033[c\033\\";
  return out;
}

bool TerminalAnswers::palette_complete() const {
  return std::all_of(palette.begin(), palette.end(),
                     [](const std::optional<std::string>& entry) { return entry.has_value(); });
}

bool valid_colour_value(std::string_view value) {
  if (!value.starts_with("rgb:")) return false;
  value.remove_prefix(4);
  // Each group has one to four hex digits, and the groups may differ in length. "rgb:aa/55" fails
  // at the second group for want of a slash, "rgb:a/b/c/d" at the third because text is left over.
  // No ESC or BEL can get through into a sequence built from the value.
  for (int group = 0; group < 3; ++group) {
    const std::size_t end = std::min(value.find('/'), value.size());
    if (end == 0 || end > 4) return false;
    for (const char c : value.substr(0, end)) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    if (group < 2) {
      if (end == value.size()) return false;
      value.remove_prefix(end + 1);
    } else if (end != value.size()) {
      return false;
    }
  }
  return true;
}

bool read_reply(std::string_view sequence, TerminalAnswers& answers) {
  bool known = false;
  if (read_csi(sequence, answers)) {
    known = true;
  } else if (const std::optional<std::string_view> body = string_body(sequence, dcs)) {
    if (body->starts_with(">|") && printable(body->substr(2))) {
      answers.version = std::string(body->substr(2));
      known = true;
    } else if (body->starts_with("1$r") && body->ends_with(" q")) {
      int style = -1;
      // "1$r2 q" leaves "2". Prefix and suffix cannot overlap, so the size is at least 5, and an
      // empty number is refused by from_chars.
      const std::string_view digits = body->substr(3, body->size() - 5);
      const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), style);
      if (result.ec == std::errc() && result.ptr == digits.data() + digits.size() && style >= 0 &&
          style <= 6) {
        answers.cursor_style = style;
        known = true;
      }
    }
  } else if (const std::optional<std::string_view> osc_body = string_body(sequence, osc)) {
    known = read_palette(*osc_body, answers);
  }
  // Counts sequences, not values: a palette answer with sixteen colours adds one.
  if (known) ++answers.replies;
  return known;
}

}  // namespace gq
