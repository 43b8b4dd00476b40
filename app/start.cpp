#include "start.h"

#include <gdk/gdk.h>
#include <glibmm/init.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "application.h"
#include "engine_setup.h"
#include "missing_need.h"
#include "process_bounds.h"
#include "runtime_folder.h"

#ifndef ORVANDO_APP_ID
#error "ORVANDO_APP_ID must name the application id"
#endif
#ifndef ORVANDO_WM_CLASS
#error "ORVANDO_WM_CLASS must name the X11 window class"
#endif

namespace orvando {

namespace {

// The engine compares every folder given to its sandbox with the real path of the home, and
// crashes (a comparison with a null) when the home has none: a HOME that names no folder, or an
// empty or relative one. GLib reads the home once and keeps it; when the session's does not
// resolve, GLib is given "/" instead, as login(1) gives a person whose home folder is missing.
// The variable stays as the session set it, for the engine's processes and everything else
// that reads it: the program neither makes a home nor writes to one, whichever it is given.
void SettleHome() {
  const char* variable = g_getenv("HOME");
  std::string home = variable != nullptr ? variable : "";
  if (variable == nullptr) {
    // Unset, GLib takes the user's entry in the password database.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
      home = entry->pw_dir;
    }
  }
  if (char* resolved = realpath(home.c_str(), nullptr)) {
    std::free(resolved);
    return;
  }
  g_setenv("HOME", "/", TRUE);
  g_get_home_dir();
  if (variable != nullptr) {
    g_setenv("HOME", home.c_str(), TRUE);
  } else {
    g_unsetenv("HOME");
  }
}

}  // namespace

int RunProgram(const std::string& site_root) {
  // Before anything opens a file, so that the engine's processes inherit the limit too.
  RaiseFileLimit();
  SettleHome();
  int exit_code = 0;
  int ending_signal = 0;
  {
    const RuntimeFolder runtime;  // before anything asks GLib for it
    // What the pages stored goes after the windows and before the runtime folder, also when a
    // signal ends the program, which then runs nothing at exit.
    const struct StoredData {
      ~StoredData() { engine::RemoveStoredData(); }
    } stored;
    // The environment first: the toolkit reads its part of it as it starts, and the session
    // bus is looked up on a thread of its own from the application's start on.
    engine::SettleEnvironment();
    // Through an X server whenever there is one, XWayland included: only there does the program
    // place its windows itself and learn the frames drawn around them. Wayland alone still works.
    gdk_set_allowed_backends("x11,wayland");
    // The program takes nothing from its command line. Without a display to open it says so
    // in its own words and ends through the same way out as every other end, which removes
    // what it made for the run.
    if (!gtk_init_check(nullptr, nullptr)) {
      std::cerr << "Orvando: " << kNoDisplayText << std::endl;
      return 1;
    }
    // The toolkit's C++ layer wraps its types once the home page has been asked for
    // (Application::Start); until then only GLib's is needed.
    Glib::init();
    // The desktop knows the program by its id: a Wayland compositor matches windows to the
    // launcher by it. On X11 the windows' class stays the program's name, as the launcher says.
    g_set_prgname(ORVANDO_APP_ID);
    gdk_set_program_class(ORVANDO_WM_CLASS);

    ApplicationOptions options;
    options.app_id = ORVANDO_APP_ID;
    options.end_on_signals = true;
    Application app(site_root, std::move(options));
    if (app.Register() && app.Start()) app.Run();
    exit_code = app.exit_code();
    ending_signal = app.ending_signal();
  }
  // Ended by a signal, the program has closed its windows and removed its runtime folder as
  // Salir does, and then dies of the same signal, as it would have without handling it: the
  // sender learns how it ended (a shell reports 128 plus the signal's number and a script
  // interrupted with Ctrl+C stops as well; a service manager counts the end as clean).
  if (ending_signal != 0) {
    std::signal(ending_signal, SIG_DFL);
    std::raise(ending_signal);
  }
  return exit_code;
}

}  // namespace orvando
