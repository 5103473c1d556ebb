#include "renderer.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "cost_model.h"
#include "frame_writer.h"
#include "scroll_plan.h"
#include "shown_cells.h"

namespace gq {
namespace {

using vt::append_cup;
using vt::append_number;
using vt::find_scroll;
using vt::FrameWriter;
using vt::is_blank;
using vt::plain_costs;
using vt::RowCosts;
using vt::ScrollBand;
using vt::TerminalExtent;

constexpr std::string_view sync_begin = "\033[?2026h";
constexpr std::string_view sync_end = "\033[?2026l";
// A frame goes out in one write. Linux hands a write of up to 4095 bytes to the reader of a
// pseudo-terminal whole, and a terminal parses what one read gave it before it paints, so a
// frame that small cannot be seen half drawn; a quarter of that leaves room for kernels and
// relays that cut smaller pieces. Larger frames, and every repaint (which starts by clearing,
// often just after a resize), are bracketed as one synchronized update.
constexpr std::size_t largest_unsynchronized_frame = 1024;
constexpr std::string_view clear_screen = "\033[0m\033[H\033[2J";
constexpr std::string_view show_cursor = "\033[?25h";

// The attribute most blanks of rows [first, last] have (blink aside).
std::uint8_t commonest_blank(const Frame& frame, int first = 1, int last = screen_rows) {
  std::array<int, 128> count{};
  for (std::size_t at = cell_offset(1, first); at < cell_offset(1, last + 1); at += 2) {
    if (is_blank(frame.cells[at])) ++count[frame.cells[at + 1] & 0x7F];
  }
  return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    while (word.size() > width) {  // a word wider than the terminal is cut
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    if (!line.empty() && line.size() + 1 + word.size() > width)
      lines.push_back(std::exchange(line, {}));
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

Renderer::Renderer(RenderOptions options) : options_(options) {}

std::string Renderer::render(const Frame& frame) {
  std::string out;
  render(frame, out);
  return out;
}

void Renderer::render(const Frame& frame, std::string& out) {
  const bool repaint = !valid_;
  const TerminalExtent extent{column_80_is_last_, erase_stays_inside_, clear_stays_inside_};
  const RowCosts costs = plain_costs(shown_, frame);
  const bool unchanged = std::all_of(costs.begin() + 1, costs.end(), [](int c) { return c == 0; });
  if (!repaint && unchanged) {
    if (frame.cursor == cursor_) return;
    FrameWriter(shown_, frame, options_, extent, out).park_cursor();
    cursor_ = frame.cursor;
    return;
  }
  const std::size_t frame_start = out.size();
  if (repaint) {
    shown_ = ShownScreen{};
    shown_.blink = 0;
    shown_.row = 1;
    shown_.column = 1;
    if (options_.background_colour_erase && clear_stays_inside_) {
      out += "\033[0m\033[H";
      FrameWriter(shown_, frame, options_, extent, out).clear_in(commonest_blank(frame));
    } else {
      out += clear_screen;
    }
  }
  const std::optional<ScrollBand> band =
      repaint || !options_.detect_scrolls ? std::nullopt : find_scroll(shown_, frame, costs);
  if (!band) {
    FrameWriter writer(shown_, frame, options_, extent, out);
    writer.draw_rows();
    writer.park_cursor();
  } else {
    // Scrolling first; drawing the plain way is abandoned once it costs as much.
    ShownScreen scrolled = shown_;
    std::string scrolled_bytes;
    FrameWriter scrolled_writer(scrolled, frame, options_, extent, scrolled_bytes);
    scrolled_writer.scroll(*band);
    scrolled_writer.draw_rows();
    scrolled_writer.park_cursor();
    ShownScreen plain = shown_;
    std::string plain_bytes;
    FrameWriter plain_writer(plain, frame, options_, extent, plain_bytes);
    bool plain_wins = plain_writer.draw_rows(scrolled_bytes.size());
    if (plain_wins) {
      plain_writer.park_cursor();
      plain_wins = plain_bytes.size() < scrolled_bytes.size();
    }
    out += plain_wins ? plain_bytes : scrolled_bytes;
    shown_ = plain_wins ? plain : scrolled;
  }
  if (repaint) out += show_cursor;
  if (repaint || out.size() - frame_start > largest_unsynchronized_frame) {
    out.insert(frame_start, sync_begin);
    out += sync_end;
  }
  cursor_ = frame.cursor;
  valid_ = true;
}

std::string render_size_notice(int columns, int rows) {
  std::string text = "Glimmerquarter needs an 80x25 terminal; this one is ";
  append_number(text, columns);
  text += 'x';
  append_number(text, rows);
  text += ". Please enlarge it.";
  const int width = std::max(columns, 1);
  const int height = std::max(rows, 1);
  std::vector<std::string> lines = wrap_words(text, static_cast<std::size_t>(width));
  if (lines.size() > static_cast<std::size_t>(height))
    lines.resize(static_cast<std::size_t>(height));
  const int top = (height - static_cast<int>(lines.size())) / 2 + 1;

  std::string out(sync_begin);
  out += clear_screen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int column = (width - static_cast<int>(lines[i].size())) / 2 + 1;
    append_cup(out, top + static_cast<int>(i), column);
    out += lines[i];
  }
  out += show_cursor;
  out += sync_end;
  return out;
}

}  // namespace gq
