#include "registration.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace orvando {

GDBusConnection* NamedSessionBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    // GLib's next place: the bus socket in the runtime folder, which it takes when it is one
    // and the user's own.
    const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
    struct stat found {};
    if (stat(socket.c_str(), &found) != 0 || !S_ISSOCK(found.st_mode) ||
        found.st_uid != geteuid()) {
      return nullptr;
    }
  }
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

GObjectPtr<GtkApplication> RegisterProgram(const char* app_id, GDBusConnection* bus,
                                           bool* another) {
  *another = false;
  // No bus: the program runs alone. Asking the toolkit to register would only look for one
  // again, as long.
  if (bus == nullptr) return {};
  // The toolkit's registration finds the same connection, kept open meanwhile by the caller.
  GObjectPtr<GtkApplication> app(gtk_application_new(app_id, G_APPLICATION_DEFAULT_FLAGS));
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app.get()), nullptr, &error)) {
    // A bus that cannot be used is no reason not to start: the program then runs alone.
    g_clear_error(&error);
    return {};
  }
  if (!g_application_get_is_remote(G_APPLICATION(app.get()))) return app;
  // Asks the running program to show its main window and leaves the bus: the toolkit's own
  // run does just that for a second start, and returns at once.
  g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  *another = true;
  return {};
}

}  // namespace orvando
