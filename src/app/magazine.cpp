#include "magazine.h"

#include "intro.h"
#include "menu/menu.h"

namespace gq {

int run_magazine(ConsoleDevice& device) {
  TextConsole console(device);
  Magazine magazine{console};
  return run_magazine(magazine);
}

int run_magazine(Magazine& magazine) {
  TextConsole& console = magazine.console;
  try {
    run_intro(console);
    console.read_key();  // the key that ended the intro never acts on the menu
    magazine.menu.main_menu_row = 19;
    for (;;) {
      rearm_main_menu(magazine);
      run_selection_menu(magazine);
    }
  } catch (const ProgramExit& exit) {
    return exit.exit_code;
  }
}

}  // namespace gq
