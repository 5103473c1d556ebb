#pragma once
// The counted and cursor-position sequences the renderer writes, each beside what it costs in
// bytes, so that the choice between them and the bytes written cannot disagree.

#include <array>
#include <charconv>
#include <string>

namespace gq::vt {

inline int digit_count(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// A sequence with one count parameter, which may be left out when it is 1.
inline int counted_cost(int n) { return n == 1 ? 3 : 3 + digit_count(n); }

inline void append_number(std::string& out, int n) {
  std::array<char, 12> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  out.append(buffer.data(), result.ptr);
}

inline void append_counted(std::string& out, int n, char final_byte) {
  out += "\033[";
  if (n != 1) append_number(out, n);
  out += final_byte;
}

inline void append_cup(std::string& out, int row, int column) {
  out += "\033[";
  if (row != 1 || column != 1) append_number(out, row);
  if (column != 1) {
    out += ';';
    append_number(out, column);
  }
  out += 'H';
}

inline int cup_cost(int row, int column) {
  if (row == 1 && column == 1) return 3;
  return column == 1 ? 3 + digit_count(row) : 4 + digit_count(row) + digit_count(column);
}

}  // namespace gq::vt
