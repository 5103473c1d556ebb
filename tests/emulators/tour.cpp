#include "tour.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "reader/article_table.h"
#include "terminal/reference_tables.h"

namespace gq::test {
namespace {

constexpr int lines_per_page = 10;
constexpr int lines_shown_below_top = 23;  // the view stops with one line of the article unshown

void repeat(std::vector<PcKey>& keys, PcKey key, int times) {
  for (int i = 0; i < times; ++i) keys.push_back(key);
}

// Down the list to the article, read it to its end a page and then a line at a time, one
// refused line more, then End, Page Up, Up and Home, and back to the list.
void read_article(std::vector<PcKey>& keys, const ArticleEntry& entry) {
  const int last_top = line_count(entry) - lines_shown_below_top;
  keys.push_back(keys::enter);
  repeat(keys, keys::page_down, last_top / lines_per_page);
  repeat(keys, keys::down, last_top % lines_per_page + 1);
  for (const PcKey key : {keys::end, keys::page_up, keys::up, keys::home, keys::escape})
    keys.push_back(key);
}

bool sent_by(const std::string& terminals, std::string_view terminal) {
  std::istringstream list(terminals);
  std::string name;
  while (std::getline(list, name, ',')) {
    if (name == terminal) return true;
  }
  return false;
}

}  // namespace

std::vector<PcKey> tour_keys() {
  std::vector<PcKey> keys = {keys::space};               // ends the intro
  keys.insert(keys.end(), {keys::enter, keys::escape});  // Introduction
  keys.insert(keys.end(), {keys::down, keys::enter});    // Ware Reviews
  for (std::size_t i = 0; i < article_table.size(); ++i) {
    if (i > 0) keys.push_back(keys::down);
    read_article(keys, article_table[i]);
  }
  keys.insert(keys.end(), {keys::escape, keys::down, keys::enter});  // the board list
  for (int board = 0; board < 5; ++board) {
    if (board > 0) keys.push_back(keys::down);
    keys.insert(keys.end(), {keys::enter, keys::escape});
  }
  keys.insert(keys.end(), {keys::escape, keys::down, keys::enter, keys::escape});  // Credits
  keys.insert(keys.end(), {keys::down, keys::up, keys::up, keys::escape});  // wrap round, leave
  return keys;
}

std::string typed(PcKey key, std::string_view terminal) {
  static const std::map<std::string, PcKey> pc = pc_keys();
  static const std::vector<TermKey> forms = term_keys();
  for (const TermKey& form : forms) {
    const auto named = pc.find(form.key);
    if (named == pc.end())
      throw std::runtime_error("term-keys.tsv names an unknown key: " + form.key);
    if (named->second == key && sent_by(form.terminals, terminal)) return form.sequence;
  }
  if (key.character >= 0x20 && key.character < 0x7F)
    return std::string(1, static_cast<char>(key.character));
  throw std::runtime_error("no form of this key for " + std::string(terminal));
}

}  // namespace gq::test
