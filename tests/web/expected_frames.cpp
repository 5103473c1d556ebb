// What the native program shows for a reading recorded in the web page: the same seed and the
// same keys, each arriving at the same time on the program's own clock (the sum of its
// delays), run on the script device. Prints every screen the program waited on, in order (a
// wait for a key or a delay, as the page counts them), and the final screen, as JSON.
//
// expected_frames SEED [CHARACTER,SCAN_CODE,PROGRAM_MS]...

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/magazine.h"
#include "console/script_device.h"

namespace {

// The script device records only the waits for a key; the page counts delays too.
class RecordingDevice final : public gq::ConsoleDevice {
 public:
  struct Wait {
    const char* kind = "key";
    gq::Frame frame;
  };

  explicit RecordingDevice(gq::ScriptDevice& script) : script_(script) {}

  void present(const gq::Frame& frame) override { script_.present(frame); }
  std::optional<gq::PcKey> wait_key() override {
    waits.push_back(Wait{"key", script_.latest_frame()});
    return script_.wait_key();
  }
  bool key_waiting() override { return script_.key_waiting(); }
  void wait_ms(int ms) override {
    waits.push_back(Wait{"delay", script_.latest_frame()});
    script_.wait_ms(ms);
  }
  std::uint64_t time_seed() override { return script_.time_seed(); }
  bool break_requested() override { return script_.break_requested(); }
  void discard_keys() override { script_.discard_keys(); }
  void finish(const gq::Frame& frame) override { script_.finish(frame); }

  std::vector<Wait> waits;

 private:
  gq::ScriptDevice& script_;
};

template <typename Number>
bool parse(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "13,0,1530": Enter, seen by the program at 1530 ms of its clock.
bool parse_key(std::string_view text, gq::ScriptDevice& script) {
  const std::size_t first = text.find(',');
  const std::size_t second = text.find(',', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  unsigned character = 0;
  unsigned scan_code = 0;
  std::int64_t at_ms = 0;
  if (!parse(text.substr(0, first), character) || character > 255 ||
      !parse(text.substr(first + 1, second - first - 1), scan_code) || scan_code > 255 ||
      !parse(text.substr(second + 1), at_ms)) {
    return false;
  }
  script.type_at(
      at_ms, gq::PcKey{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan_code)});
  return true;
}

std::string frame_json(const gq::Frame& frame) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "{\"cursor\":[" + std::to_string(frame.cursor.column) + "," +
                    std::to_string(frame.cursor.row) + "],\"cells\":\"";
  for (const std::uint8_t byte : frame.cells) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out + "\"}";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  if (argc < 2 || !parse(std::string_view(argv[1]), seed)) {
    std::fprintf(stderr, "usage: expected_frames SEED [CHARACTER,SCAN_CODE,PROGRAM_MS]...\n");
    return 2;
  }
  gq::ScriptDevice script;
  script.set_seed(seed);
  for (int i = 2; i < argc; ++i) {
    if (!parse_key(argv[i], script)) {
      std::fprintf(stderr, "expected_frames: not a key: %s\n", argv[i]);
      return 2;
    }
  }
  RecordingDevice device(script);
  const int exit_code = gq::run_magazine(device);

  std::string out = "{\"exit_code\":" + std::to_string(exit_code) + ",\"waits\":[";
  for (std::size_t i = 0; i < device.waits.size(); ++i) {
    const RecordingDevice::Wait& wait = device.waits[i];
    std::string frame = frame_json(wait.frame);
    frame.insert(1, std::string("\"kind\":\"") + wait.kind + "\",");
    out += (i == 0 ? "" : ",") + frame;
  }
  out += "],\"final\":";
  out += script.final_frame() ? frame_json(*script.final_frame()) : "null";
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
