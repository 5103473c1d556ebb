/*
 * Drives the magazine with a prepared list of timed keys, collects the frames it shows, and moves
 * such frames to and from a file. The keys are built first and handed to a recording device, which
 * passes calls on to a script device and copies the current frame just before a pause, a key wait
 * or the end. The encoder and the decoder share one layout, so a change to the header or the
 * record size must be made in both.
 */
#include "tour.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/intro.h"
#include "app/magazine.h"
#include "console/script_device.h"
#include "reader/article_table.h"

namespace gq::tour {
namespace {

constexpr int intro_frames = 50;
constexpr int board_ads = 5;
constexpr int line_chars = 80;
constexpr int page_chars = 800;
constexpr int deepest_margin_chars = 1840;  // the reader's deepest view: length - 1840
// The two extra bytes hold the cursor's column and row, so a record takes 4000 + 2 = 4002 bytes.
constexpr std::size_t frame_record_bytes = screen_bytes + 2;

// A script device that also keeps the frame shown at each moment a terminal would write one.
class RecordingDevice final : public ConsoleDevice {
 public:
  explicit RecordingDevice(const std::vector<TimedKey>& script) {
    for (const TimedKey& key : script) script_.type_at(key.at_ms, key.key);
  }

  void present(const Frame& frame) override { script_.present(frame); }
  std::optional<PcKey> wait_key() override {
    // The copy comes before the wait because the keys that follow may change the screen; this is
    // the frame shown while the program blocks.
    take();
    return script_.wait_key();
  }
  bool key_waiting() override { return script_.key_waiting(); }
  void wait_ms(int ms) override {
    take();
    script_.wait_ms(ms);
  }
  std::uint64_t time_seed() override { return script_.time_seed(); }
  bool break_requested() override { return script_.break_requested(); }
  void discard_keys() override { script_.discard_keys(); }
  void finish(const Frame& frame) override {
    // The last frame is presented first because take() reads the script device's latest frame;
    // otherwise it would compare an older one and the closing screen could be lost.
    script_.present(frame);
    take();
    script_.finish(frame);
  }

  std::vector<Frame>& frames() { return frames_; }
  std::size_t keys_left() const { return script_.keys_left(); }

 private:
  // Compares with the last kept frame only, so a screen that comes back later is kept again: A, A,
  // B, A gives A, B, A.
  void take() {
    const Frame& frame = script_.latest_frame();
    if (frames_.empty() || frames_.back() != frame) frames_.push_back(frame);
  }

  ScriptDevice script_;
  std::vector<Frame> frames_;
};

// Collects keys in the order they are added. press() reuses the time last set by at(), so in the
// tour the keys after the intro's all carry 4500 ms and their order alone tells them apart.
class ScriptBuilder {
 public:
  void at(std::int64_t at_ms, PcKey key) {
    now_ms_ = at_ms;
    keys_.push_back(TimedKey{at_ms, key});
  }
  void press(PcKey key, int times = 1) {
    for (int i = 0; i < times; ++i) keys_.push_back(TimedKey{now_ms_, key});
  }
  std::vector<TimedKey> take() { return std::move(keys_); }

 private:
  std::int64_t now_ms_ = 0;
  std::vector<TimedKey> keys_;
};

// Down to the end and back up by lines, down and back up by pages, End and Home between.
void read_article_end_to_end(ScriptBuilder& script, ArticleEntry entry) {
  // For a length of 4000 this gives 2160, hence 27 line steps and 2 page steps, as 1600 fits and
  // 2400 does not. A text shorter than 1840 gives a negative depth; the step counts are then zero
  // or less and press() adds nothing for them.
  const int deepest = entry.length - deepest_margin_chars;
  const int line_steps = deepest / line_chars;
  int page_steps = 0;
  while ((page_steps + 1) * page_chars <= deepest) ++page_steps;
  script.press(keys::down, line_steps);
  script.press(keys::up, line_steps);
  script.press(keys::page_down, page_steps);
  script.press(keys::end);
  script.press(keys::page_up, page_steps);
  script.press(keys::home);
}

void tour_review_list(ScriptBuilder& script) {
  script.press(keys::enter);
  for (int row = article_first_row; row <= article_last_row; ++row) {
    // The bar is taken to start on the first row, so only later rows need a Down. Escape must
    // bring it back to the row just read, or the steps drift from the list.
    if (row != article_first_row) script.press(keys::down);
    script.press(keys::enter);
    // The result is dereferenced without a check, so each row from the first to the last must have
    // an article.
    read_article_end_to_end(script, *article_for_row(row));
    script.press(keys::escape);
  }
  script.press(keys::escape);
}

void tour_board_list(ScriptBuilder& script) {
  script.press(keys::enter);
  for (int ad = 0; ad < board_ads; ++ad) {
    if (ad != 0) script.press(keys::down);
    script.press(keys::enter);
    script.press(keys::escape);
  }
  script.press(keys::escape);
}

void put_byte(std::string& out, int value) { out.push_back(static_cast<char>(value)); }

}  // namespace

std::vector<TimedKey> tour_script() {
  ScriptBuilder script;
  // The intro checks for a key after each pause: one arriving as the 50th pause ends stops
  // it after exactly 50 frames.
  script.at(std::int64_t{intro_frames} * intro_frame_pause_ms, keys::space);
  script.press(keys::enter);  // Introduction
  script.press(keys::escape);
  script.press(keys::down);  // Ware Reviews
  tour_review_list(script);
  script.press(keys::down);  // board advertisements
  tour_board_list(script);
  script.press(keys::down);  // Credits
  script.press(keys::enter);
  script.press(keys::escape);
  script.press(keys::escape);  // out of the main menu: the program ends
  return script.take();
}

Recording record_tour() {
  RecordingDevice device(tour_script());
  Recording recording;
  recording.exit_code = run_magazine(device);
  // The frames are moved out rather than copied; the device is not asked for them again.
  recording.frames = std::move(device.frames());
  recording.keys_left = device.keys_left();
  return recording;
}

std::string encode_frames(const std::vector<Frame>& frames) {
  std::string out;
  out.reserve(64 + frames.size() * frame_record_bytes);
  out += file_magic;
  out += ": " + std::to_string(frames.size()) +
         " frames of 4000 cell bytes (character, attribute; row by row), cursor column, row\n";
  for (const Frame& frame : frames) {
    out.append(reinterpret_cast<const char*>(frame.cells.data()), frame.cells.size());
    put_byte(out, frame.cursor.column);
    put_byte(out, frame.cursor.row);
  }
  return out;
}

std::vector<Frame> decode_frames(const std::string& bytes) {
  const std::size_t line_end = bytes.find('\n');
  const std::string prefix = std::string(file_magic) + ": ";
  // The prefix holds no line end, so once it matches, the first line end lies at or after the
  // prefix's end and the range parsed below is never reversed. Input shorter than the prefix fails
  // the comparison.
  if (line_end == std::string::npos || bytes.compare(0, prefix.size(), prefix) != 0) {
    throw std::runtime_error("not a tour frames file (its first line must start with \"" + prefix +
                             "\")");
  }
  std::size_t count = 0;
  const char* first = bytes.data() + prefix.size();
  const char* last = bytes.data() + line_end;
  const auto [end, error] = std::from_chars(first, last, count);
  // The parse stops at the line end at the latest, so reading *end stays inside the string.
  // Requiring a space refuses a number that runs straight into other text, such as "3x".
  if (error != std::errc{} || end == first || *end != ' ') {
    throw std::runtime_error("tour frames file: no frame count after the format name");
  }
  const std::size_t body = bytes.size() - line_end - 1;
  // The length must match exactly: a count of 2 needs 8004 bytes after the first line, and 8003 or
  // 8005 are refused.
  if (body != count * frame_record_bytes) {
    throw std::runtime_error("tour frames file: " + std::to_string(count) + " frames need " +
                             std::to_string(count * frame_record_bytes) + " bytes, found " +
                             std::to_string(body));
  }
  std::vector<Frame> frames(count);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + line_end + 1);
  for (std::size_t i = 0; i < count; ++i, data += frame_record_bytes) {
    std::copy(data, data + screen_bytes, frames[i].cells.begin());
    frames[i].cursor = Cursor{data[screen_bytes], data[screen_bytes + 1]};
    const Cursor c = frames[i].cursor;
    // The cursor is 1-based, so zero is off the screen just as a value past the last column or row
    // is.
    if (c.column < 1 || c.column > screen_columns || c.row < 1 || c.row > screen_rows) {
      throw std::runtime_error("tour frames file: frame " + std::to_string(i) +
                               " has its cursor off the screen");
    }
  }
  return frames;
}

void write_frames(const std::filesystem::path& path, const std::vector<Frame>& frames) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = encode_frames(frames);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this check covers it too.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<Frame> read_frames(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file adds nothing here, and decode_frames then refuses the empty string for having no
  // line end.
  bytes << file.rdbuf();
  return decode_frames(bytes.str());
}

}  // namespace gq::tour
