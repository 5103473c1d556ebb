#pragma once
// The other cell renderers our renderer is measured against, behind one face: each takes over
// a terminal and draws frames on it as its skilled users would.

#include <memory>
#include <span>
#include <string_view>

#include "common/vga_colours.h"
#include "console/screen.h"

namespace gq::bench {

enum class Peer { ncurses, slang, termbox };
inline constexpr Peer all_peers[] = {Peer::ncurses, Peer::slang, Peer::termbox};

std::string_view name_of(Peer peer);
// termbox has no bright colours in its 8-colour output: it draws the tour in 256 only. None
// of the peers is set up for 24-bit colour here (termbox has none; ncurses' xterm-direct
// sends colours 0-7 as palette entries).
bool draws_in(Peer peer, Colours colours);
// termbox has no blink attribute: its frames are checked without it.
bool shows_blink(Peer peer);

class PeerScreen {
 public:
  virtual ~PeerScreen() = default;
  virtual void show(const Frame& frame) = 0;
};

// Takes over the terminal behind `terminal_fd` as TERM=xterm-256color. S-Lang and termbox
// keep one screen per process: one peer screen at a time.
std::unique_ptr<PeerScreen> open_peer(Peer peer, int terminal_fd, Colours colours);

}  // namespace gq::bench
