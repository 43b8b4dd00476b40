/*
 * Reads the default screen's resolution, treating a missing screen like an unset value, -1.
 */
#include "screen.h"

#include <gdkmm/screen.h>

#include "units.h"

namespace orvando {

double ScreenDpi() {
  auto screen = Gdk::Screen::get_default();
  const double dpi = screen ? screen->get_resolution() : -1.0;
  return dpi > 0 ? dpi : kDefaultDpi;
}

}  // namespace orvando
