/*
 * Keeps each label in a fixed slot, item 1 in slot 0; at() returns a view into the table, so a
 * later store to the same item changes what it shows.
 */
#include <algorithm>

#include "menu.h"

namespace gq {

void RowLabels::store(int index, std::string_view text) {
  if (index < 1 || index > count) return;
  Label& label = labels_[static_cast<std::size_t>(index - 1)];
  const std::size_t length = std::min(text.size(), max_length);
  std::copy_n(text.begin(), length, label.text.begin());
  label.length = static_cast<std::uint8_t>(length);
}

std::string_view RowLabels::at(int index) const {
  if (index < 1 || index > count) return {};
  const Label& label = labels_[static_cast<std::size_t>(index - 1)];
  return std::string_view(label.text.data(), label.length);
}

}  // namespace gq
