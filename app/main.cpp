#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include "application.h"
#include "runtime_folder.h"

#ifndef ORVANDO_SITE_ROOT
#error "ORVANDO_SITE_ROOT must name the site root"
#endif
#ifndef ORVANDO_APP_ID
#error "ORVANDO_APP_ID must name the application id"
#endif
#ifndef ORVANDO_WM_CLASS
#error "ORVANDO_WM_CLASS must name the X11 window class"
#endif

int main() {
  const orvando::RuntimeFolder runtime;  // before anything asks GLib for it
  // Through an X server whenever there is one, XWayland included: only there does the program
  // place its windows itself and learn the frames drawn around them. Wayland alone still works.
  gdk_set_allowed_backends("x11,wayland");
  // The program takes nothing from its command line.
  gtk_init(nullptr, nullptr);
  // The desktop knows the program by its id: a Wayland compositor matches windows to the
  // launcher by it. On X11 the windows' class stays the program's name, as the launcher says.
  g_set_prgname(ORVANDO_APP_ID);
  gdk_set_program_class(ORVANDO_WM_CLASS);
  Gtk::Main::init_gtkmm_internals();
  int code = 0;
  {
    orvando::ApplicationOptions options;
    options.app_id = ORVANDO_APP_ID;
    orvando::Application app(ORVANDO_SITE_ROOT, options);
    if (app.Register() && app.Start()) app.Run();
    code = app.exit_code();
  }
  return code;
}
