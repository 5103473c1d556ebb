// terminfo's entry for TERM through libtinfo. Alone in this file: <term.h> defines a macro for
// every capability name (columns, lines, bell, ...).
#include "capabilities.h"
// After our own headers, whose names its macros would replace.
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace gq {
namespace {

bool has_string(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

bool has_flag(const char* name) { return tigetflag(name) > 0; }

}  // namespace

TerminfoFacts terminfo_for(const std::string& term) {
  TerminfoFacts facts;
  if (term.empty()) return facts;
  int error = 0;
  // With an error slot given, setupterm prints nothing; the descriptor is only asked for its
  // size, which is not used here.
  if (setupterm(term.c_str(), STDERR_FILENO, &error) != OK) return facts;
  facts.found = true;
  facts.colours = tigetnum("colors");
  facts.direct_colour = has_flag("RGB") || has_flag("Tc") || facts.colours >= (1 << 24);
  facts.repeat = has_string("rep");
  facts.erase_characters = has_string("ech");
  facts.background_colour_erase = has_flag("bce");
  facts.scroll_by_count = has_string("indn");
  facts.cursor_style = has_string("Ss");
  del_curterm(cur_term);
  return facts;
}

}  // namespace gq
