// Glimmerquarter issue 5: the disk magazine in a terminal.

#include <cstdio>
#include <exception>

#include "console/terminal/terminal_device.h"
#include "magazine.h"

int main() {
  try {
    gq::TerminalDevice terminal;
    return gq::run_magazine(terminal);
  } catch (const gq::NotATerminal& error) {
    std::fprintf(stderr, "glimmerquarter: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    // Caught so the terminal guard unwinds and the settings come back before the message.
    std::fprintf(stderr, "glimmerquarter: %s\n", error.what());
    return 1;
  }
}
