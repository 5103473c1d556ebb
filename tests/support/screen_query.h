#pragma once
// Reading a presented screen back in tests: text of a row span, attributes, where the bar is.

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"

namespace gq::test {

inline std::uint8_t char_at(const Frame& frame, int column, int row) {
  return frame.cells[cell_offset(column, row)];
}

inline std::uint8_t attr_at(const Frame& frame, int column, int row) {
  return frame.cells[cell_offset(column, row) + 1];
}

// Code page 437 bytes of columns from..to of a row.
inline std::string text_at(const Frame& frame, int row, int from = 1, int to = screen_columns) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text += static_cast<char>(char_at(frame, column, row));
  }
  return text;
}

// True when every cell of the span has this attribute.
inline bool span_has_attr(const Frame& frame, int row, int from, int to, std::uint8_t attr) {
  for (int column = from; column <= to; ++column) {
    if (attr_at(frame, column, row) != attr) return false;
  }
  return true;
}

// Rows of a column range whose cells all carry this attribute: where a bar stands.
inline std::vector<int> rows_with_attr(const Frame& frame, int from, int to, std::uint8_t attr) {
  std::vector<int> rows;
  for (int row = 1; row <= screen_rows; ++row) {
    if (span_has_attr(frame, row, from, to, attr)) rows.push_back(row);
  }
  return rows;
}

inline bool same_characters(const Frame& a, const Frame& b) {
  for (std::size_t i = 0; i < screen_bytes; i += 2) {
    if (a.cells[i] != b.cells[i]) return false;
  }
  return true;
}

}  // namespace gq::test
