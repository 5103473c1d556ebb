// Key decoder throughput: megabytes of terminal input decoded per second, on a stream of key
// sequences and control bytes and on a stream of typed text. The stream is fed in reads of
// 4 KiB, as TerminalDevice reads it, and every key is taken from the keyboard buffer.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "console/vt/key_decoder.h"

namespace gq {
namespace {

// Cursor, editing and function keys in each form terminals send, and control bytes between
// them. None is a prefix of the next, so each decodes to its key without waiting for a gap.
std::string control_stream() {
  constexpr std::string_view keys[] = {
      "\033[A",  "\033[B",    "\033OC",    "\033OD",   "\033[H",     "\033[4~",   "\033[5~",
      "\033[6~", "\033[1;5C", "\033[3;2~", "\033[15~", "\033[24;3~", "\033OP",    "\033O5S",
      "\r",      "\t",        "\177",      "\001",     "\033[Z",     "\033[1;2A", "\033[23$",
  };
  std::string stream;
  while (stream.size() < 64 * 1024) {
    for (const std::string_view key : keys) stream += key;
  }
  return stream;
}

// Letters, digits and punctuation with a few accented and box-drawing characters in UTF-8.
std::string text_stream() {
  const std::string line =
      "The quick brown fox jumps over the lazy dog, 0123456789! caf\xC3\xA9 na\xC3\xAFve "
      "\xE2\x96\x88\xE2\x96\x91 ";
  std::string stream;
  while (stream.size() < 64 * 1024) stream += line;
  return stream;
}

void decode_stream(benchmark::State& state, const std::string& stream) {
  KeyDecoder decoder;
  constexpr std::size_t read_size = 4096;
  std::int64_t now = 0;
  std::size_t keys = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
      // The keyboard buffer takes what it has room for; the rest waits until keys are taken.
      std::string_view read = std::string_view(stream).substr(at, read_size);
      while (!read.empty()) {
        read.remove_prefix(decoder.feed(read, now));
        while (const std::optional<PcKey> key = decoder.pop_key()) {
          benchmark::DoNotOptimize(key);
          ++keys;
        }
      }
    }
    ++now;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  state.counters["keys"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
}

void BM_DecodeControlSequences(benchmark::State& state) {
  static const std::string stream = control_stream();
  decode_stream(state, stream);
}
BENCHMARK(BM_DecodeControlSequences);

void BM_DecodeText(benchmark::State& state) {
  static const std::string stream = text_stream();
  decode_stream(state, stream);
}
BENCHMARK(BM_DecodeText);

}  // namespace
}  // namespace gq
