#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include "application.h"
#include "runtime_folder.h"

#ifndef ORVANDO_SITE_ROOT
#error "ORVANDO_SITE_ROOT must name the site root"
#endif

int main() {
  const orvando::RuntimeFolder runtime;  // before anything asks GLib for it
  // The program takes nothing from its command line.
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  int code = 0;
  {
    orvando::Application app(ORVANDO_SITE_ROOT);
    if (app.Start()) app.Run();
    code = app.exit_code();
  }
  return code;
}
