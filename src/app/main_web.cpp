// Glimmerquarter issue 5: the disk magazine in a web page (WebAssembly).

#include "console/browser/browser_device.h"
#include "console/browser/emscripten_page.h"
#include "magazine.h"

int main() {
  gq::EmscriptenPage page;
  gq::BrowserDevice device(page);
  return gq::run_magazine(device);
}
