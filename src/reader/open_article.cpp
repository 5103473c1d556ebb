#include "article_table.h"
#include "content/content.h"
#include "reader_internal.h"

namespace gq {
namespace {

void load_article(ReaderState& reader, const ArticleEntry& entry) {
  reader.article_length = static_cast<std::int16_t>(entry.length);
  // The closing article's entry runs past the store's end; the copy stops there.
  int copied = 0;
  for (int i = 1; i <= entry.length; ++i) {
    const auto store_index = static_cast<std::size_t>(entry.start + i - 1);
    if (store_index > text_store.size()) break;
    reader.view_buffer.set(i, text_store[store_index - 1]);
    copied = i;
  }
  reader.view_buffer.set_loaded(copied);
}

}  // namespace

void open_article(TextConsole& console, ReaderState& reader, std::uint8_t& section_key, int item) {
  // A row outside the list has no article: nothing is loaded and nothing is shown. The list
  // never produces one.
  const std::optional<ArticleEntry> entry = article_for_row(item);
  if (!entry) return;
  do {
    load_article(reader, *entry);
    if (item == closing_article_row) {
      reader.show_review_header = false;
      reader.body_skip = 0;
    }
    read_article(console, reader, section_key);
    reader.show_review_header = true;
  } while (section_key != key_byte::escape);
}

}  // namespace gq
