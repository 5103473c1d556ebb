#pragma once
// The article reader: loads an article of the review list into the view buffer and shows it
// in a scrolling 15-line window, with the review frame around it for a review.

#include <array>
#include <cassert>
#include <cstdint>

#include "console/text_console.h"

namespace gq {

inline constexpr int view_buffer_size = 4800;

// The working copy of the article being read: 60 lines of 80, indexed from 1. Never cleared;
// past the current article it keeps what an earlier one left, which nothing shows.
class ViewBuffer {
 public:
  std::uint8_t at(int index) const {
    assert(index >= 1 && index <= view_buffer_size);
    return chars_[static_cast<std::size_t>(index - 1)];
  }
  void set(int index, std::uint8_t c) {
    assert(index >= 1 && index <= view_buffer_size);
    chars_[static_cast<std::size_t>(index - 1)] = c;
  }
  // Characters the article last loaded wrote from index 1; the reader reads none past them.
  int loaded() const { return loaded_; }
  void set_loaded(int count) { loaded_ = count; }

 private:
  std::array<std::uint8_t, view_buffer_size> chars_{};
  int loaded_ = 0;
};

struct ReaderState {
  ViewBuffer view_buffer{};
  std::int16_t article_length = 0;  // characters of the article last loaded
  std::int16_t body_skip = 0;       // leading characters the viewport passes over
  std::int16_t view_top = 0;        // offset of the first body line shown
  bool show_review_header = true;   // false only while the closing article is read
};

// Loads the article of review-list row `item` (5-22) and reads it until Escape. `section_key`
// receives every key byte the reader reads.
void open_article(TextConsole& console, ReaderState& reader, std::uint8_t& section_key, int item);

}  // namespace gq
