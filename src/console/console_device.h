#pragma once
// The one seam between the emulated console and the outside world: a real terminal, a test
// script or a browser page implements it.

#include <cstdint>
#include <optional>

#include "pc_key.h"
#include "screen.h"

namespace gq {

// A menu waiting for its key: where its items are and which one the bar is on, for a device
// that lets a reader point at an item or hears the bar's item read out.
struct MenuView {
  int first_row = 0;     // screen row of the first item
  int last_row = 0;      // screen row of the last item
  int label_column = 0;  // screen column where the labels start
  int label_width = 0;   // the widest label, in cells
  int bar_row = 0;       // screen row of the bar
  friend bool operator==(const MenuView&, const MenuView&) = default;
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // The screen as it stands now. A device may show it at once or only when the program
  // next blocks; it must show the latest frame before any wait and at exit.
  virtual void present(const Frame& frame) = 0;

  // Said just before each wait_key: the menu that waits for the key, or none. Only devices
  // that can use it (a web page's taps, its screen-reader text) look at it.
  virtual void menu_waits(const std::optional<MenuView>& menu) { (void)menu; }

  // Blocks until a key arrives. Empty when no key will ever come: a break was requested
  // (Ctrl-Break, a terminating signal) or the keyboard's input ended.
  virtual std::optional<PcKey> wait_key() = 0;

  // True when a key can be read without waiting; never blocks, never consumes.
  virtual bool key_waiting() = 0;

  // Waits; keys arriving meanwhile stay queued.
  virtual void wait_ms(int ms) = 0;

  // A seed for the random source taken from the time of day (or fixed, in tests).
  virtual std::uint64_t time_seed() = 0;

  // True once Ctrl-Break (or anything treated like it) has happened.
  virtual bool break_requested() = 0;

  // Drops every key typed but not yet read.
  virtual void discard_keys() = 0;

  // The program is ending with this frame on screen: show it and restore the device.
  virtual void finish(const Frame& frame) = 0;
};

}  // namespace gq
