#include "ncurses_screen.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "console/cp437.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

namespace gq::bench {
namespace {

constexpr int pair_count = 16 * 8;

// Pair 1 + fg + 16 * bg; pair 0 is the terminal's own colours, which no PC cell has.
short pair_of(int foreground, int background) {
  return static_cast<short>(1 + foreground + 16 * background);
}

int terminal_colour(int pc_colour, Colours colours) {
  const auto i = static_cast<std::size_t>(pc_colour);
  return colours == Colours::xterm256 ? xterm256_index[i] : ansi16_colour_number(pc_colour);
}

}  // namespace

struct NcursesScreen::Impl {
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  std::array<cchar_t, 256 * 256> cells{};  // every (glyph, attribute) pair, made once
  Frame last{};
  bool drawn = false;
  std::array<cchar_t, screen_columns> row{};
};

NcursesScreen::NcursesScreen(int terminal_fd, Colours colours) : impl_(std::make_unique<Impl>()) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) throw std::runtime_error("no C.UTF-8 locale");
  impl_->out = fdopen(dup(terminal_fd), "w");
  impl_->in = fdopen(dup(terminal_fd), "r");
  impl_->screen = newterm("xterm-256color", impl_->out, impl_->in);
  if (impl_->screen == nullptr) throw std::runtime_error("newterm failed for xterm-256color");
  set_term(impl_->screen);
  raw();
  noecho();
  nonl();
  curs_set(1);
  // Insert/delete line where rows moved, and pair 0 as the terminal's own colours, as a
  // program that cares about its output sets them.
  idlok(stdscr, TRUE);
  start_color();
  use_default_colors();
  if (COLORS < (colours == Colours::xterm256 ? 256 : 16) || COLOR_PAIRS <= pair_count) {
    throw std::runtime_error("xterm-256color lacks the colours the harness needs");
  }
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      init_pair(pair_of(foreground, background),
                static_cast<short>(terminal_colour(foreground, colours)),
                static_cast<short>(terminal_colour(background, colours)));
    }
  }
  for (int glyph = 0; glyph < 256; ++glyph) {
    const wchar_t text[2] = {
        static_cast<wchar_t>(cp437_to_unicode[static_cast<std::size_t>(glyph)]), 0};
    for (int attribute = 0; attribute < 256; ++attribute) {
      const CellAttribute a = split_attribute(static_cast<std::uint8_t>(attribute));
      cchar_t& cell = impl_->cells[static_cast<std::size_t>(glyph * 256 + attribute)];
      setcchar(&cell, text, a.blink ? A_BLINK : A_NORMAL, pair_of(a.foreground, a.background),
               nullptr);
    }
  }
}

NcursesScreen::~NcursesScreen() {
  set_term(impl_->screen);
  endwin();
  delscreen(impl_->screen);
  std::fclose(impl_->out);
  std::fclose(impl_->in);
}

void NcursesScreen::show(const Frame& frame) {
  set_term(impl_->screen);
  // Only the rows that changed since the last frame, each in one call: ncurses compares
  // what it is given with what it sent anyway, so this saves it the per-cell calls.
  for (int row = 0; row < screen_rows; ++row) {
    const std::size_t first = cell_offset(1, row + 1);
    if (impl_->drawn &&
        std::memcmp(&frame.cells[first], &impl_->last.cells[first], screen_columns * 2) == 0) {
      continue;
    }
    for (int column = 0; column < screen_columns; ++column) {
      const std::size_t at = first + static_cast<std::size_t>(column) * 2;
      const std::size_t key = std::size_t{frame.cells[at]} * 256 + frame.cells[at + 1];
      impl_->row[static_cast<std::size_t>(column)] = impl_->cells[key];
    }
    mvadd_wchnstr(row, 0, impl_->row.data(), screen_columns);
  }
  impl_->last = frame;
  impl_->drawn = true;
  move(frame.cursor.row - 1, frame.cursor.column - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace gq::bench
