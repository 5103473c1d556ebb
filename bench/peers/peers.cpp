/*
 * Puts three separate screen classes behind the one PeerScreen interface. open_peer first asks
 * draws_in whether the peer can show the colours, then wraps the chosen screen in a Held and hands
 * ownership to the caller, whose show calls go straight through to it.
 */
#include "peers.h"

#include <stdexcept>

#include "ncurses/ncurses_screen.h"
#include "slang/slang_screen.h"
#include "termbox/termbox_screen.h"

namespace gq::bench {
namespace {

// Containment lets a screen class serve as a PeerScreen without deriving from it; PeerScreen's
// virtual destructor makes sure screen_ is destroyed through the base pointer.
template <class Screen>
class Held : public PeerScreen {
 public:
  template <class... Args>
  explicit Held(Args... args) : screen_(args...) {}
  void show(const Frame& frame) override { screen_.show(frame); }

 private:
  Screen screen_;
};

}  // namespace

std::string_view name_of(Peer peer) {
  switch (peer) {
    case Peer::ncurses:
      return "ncurses";
    case Peer::slang:
      return "slang";
    case Peer::termbox:
      return "termbox";
  }
  return "?";
}

bool draws_in(Peer peer, Colours colours) {
  switch (colours) {
    case Colours::xterm256:
      return true;
    case Colours::ansi16:
      return peer != Peer::termbox;
    case Colours::truecolor:
      return false;
  }
  return false;
}

bool shows_blink(Peer peer) { return peer != Peer::termbox; }

std::unique_ptr<PeerScreen> open_peer(Peer peer, int terminal_fd, Colours colours) {
  if (!draws_in(peer, colours)) throw std::invalid_argument("this peer lacks these colours");
  switch (peer) {
    case Peer::ncurses:
      return std::make_unique<Held<NcursesScreen>>(terminal_fd, colours);
    case Peer::slang:
      return std::make_unique<Held<SlangScreen>>(terminal_fd, colours);
    case Peer::termbox:
      return std::make_unique<Held<TermboxScreen>>(terminal_fd);
  }
  // A Peer value outside the enumeration still passes draws_in for 256 colours, so it is stopped
  // here.
  throw std::invalid_argument("unknown peer");
}

}  // namespace gq::bench
