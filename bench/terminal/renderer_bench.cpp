// Renderer cost per frame: a full repaint of a busy picture, a one-line change, a one-line
// scroll of an article band and an unchanged frame, in each colour mode. The "bytes" counter
// is what each frame writes to the terminal.

#include <benchmark/benchmark.h>

#include <random>

#include "console/vt/renderer.h"

namespace gq {
namespace {

// A busy picture: runs of blocks and shades in changing colours, text in between.
Frame busy_picture() {
  std::mt19937 random(1);
  Frame frame;
  const std::uint8_t glyphs[] = {219, 178, 177, 176, 223, 220, 205, 186, 'G', 'q'};
  std::size_t cell = 0;
  while (cell < screen_cells) {
    const std::size_t run = 1 + random() % 6;
    const std::uint8_t glyph = glyphs[random() % sizeof glyphs];
    const auto attr = static_cast<std::uint8_t>(random() % 128);
    for (std::size_t k = 0; k < run && cell < screen_cells; ++k, ++cell) {
      frame.cells[2 * cell] = glyph;
      frame.cells[2 * cell + 1] = attr;
    }
  }
  frame.cursor = Cursor{1, 25};
  return frame;
}

// An article page: a header, a blue text band in rows 8-22, a status line.
Frame article(int first_line) {
  Frame frame;
  for (int row = 1; row <= screen_rows; ++row) {
    const bool band = row >= 8 && row <= 22;
    const std::uint8_t attr = band ? 0x1F : 0x70;
    const int line = band ? first_line + row : row;
    for (int column = 1; column <= screen_columns; ++column) {
      const int letter = (line * 7 + column * 3) % 31;
      const std::size_t at = cell_offset(column, row);
      frame.cells[at] = static_cast<std::uint8_t>(letter < 5 ? ' ' : 'a' + letter % 26);
      frame.cells[at + 1] = attr;
    }
  }
  frame.cursor = Cursor{1, 25};
  return frame;
}

RenderOptions options_for(const benchmark::State& state) {
  RenderOptions options;
  options.colour_mode = static_cast<ColourMode>(state.range(0));
  options.repeat_and_erase = state.range(1) != 0;
  return options;
}

void label(benchmark::State& state) {
  static const char* const modes[] = {"truecolor", "256", "16"};
  state.SetLabel(std::string(modes[state.range(0)]) + (state.range(1) != 0 ? " REP/ECH" : ""));
}

void BM_FullFrame(benchmark::State& state) {
  Renderer renderer(options_for(state));
  const Frame frame = busy_picture();
  std::string out;
  for (auto _ : state) {
    out.clear();
    renderer.invalidate();
    renderer.render(frame, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  label(state);
}

// Renders the two frames in turn, each a change from the other; the bytes of one change.
void alternate(benchmark::State& state, const std::array<Frame, 2>& frames) {
  Renderer renderer(options_for(state));
  renderer.render(frames[0]);
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    renderer.render(frames[++i % 2], out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  label(state);
}

void BM_OneLineChange(benchmark::State& state) {
  std::array<Frame, 2> frames{article(0), article(0)};
  for (int column = 1; column <= screen_columns; ++column)
    frames[1].cells[cell_offset(column, 12)] = 'x';
  alternate(state, frames);
}

void BM_OneLineScroll(benchmark::State& state) {
  alternate(state, {article(0), article(1)});  // the band moves up a line and back
}

void BM_Unchanged(benchmark::State& state) {
  Renderer renderer(options_for(state));
  const Frame frame = busy_picture();
  renderer.render(frame);
  std::string out;
  for (auto _ : state) {
    out.clear();
    renderer.render(frame, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  label(state);
}

void modes(benchmark::internal::Benchmark* b) {
  for (int mode = 0; mode < 3; ++mode) {
    for (int rep = 0; rep < 2; ++rep) b->Args({mode, rep});
  }
}

BENCHMARK(BM_FullFrame)->Apply(modes);
BENCHMARK(BM_OneLineChange)->Apply(modes);
BENCHMARK(BM_OneLineScroll)->Apply(modes);
BENCHMARK(BM_Unchanged)->Apply(modes);

}  // namespace
}  // namespace gq
