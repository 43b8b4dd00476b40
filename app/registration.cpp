#include "registration.h"

#include <gtk/gtk.h>

namespace orvando {

GtkApplication* RegisterProgram(const char* app_id, GDBusConnection* bus, bool* another) {
  *another = false;
  // No bus: the program runs alone. Asking the toolkit to register would only look for one
  // again, as long.
  if (bus == nullptr) return nullptr;
  // The toolkit's registration finds the same connection, kept open meanwhile by the caller.
  GtkApplication* app = gtk_application_new(app_id, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    // A bus that cannot be used is no reason not to start: the program then runs alone.
    g_clear_error(&error);
    g_object_unref(app);
    return nullptr;
  }
  if (!g_application_get_is_remote(G_APPLICATION(app))) return app;
  // Asks the running program to show its main window and leaves the bus: the toolkit's own
  // run does just that for a second start, and returns at once.
  g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  *another = true;
  return nullptr;
}

}  // namespace orvando
