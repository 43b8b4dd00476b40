#include <atk-bridge.h>
#include <dlfcn.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "engine_setup.h"
#include "home.h"
#include "page_loader.h"
#include "registration.h"
#include "runtime_folder.h"
#include "start_request.h"

#ifndef ORVANDO_SITE_ROOT
#error "ORVANDO_SITE_ROOT must name the site root"
#endif
#ifndef ORVANDO_APP_ID
#error "ORVANDO_APP_ID must name the application id"
#endif
#ifndef ORVANDO_WM_CLASS
#error "ORVANDO_WM_CLASS must name the X11 window class"
#endif
#ifndef ORVANDO_UI_LIBRARY
#error "ORVANDO_UI_LIBRARY must name the windows' library"
#endif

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

// The toolkit starts its bridge to the desktop's accessibility bus as it starts, unless
// NO_AT_BRIDGE is 1: it looks the bus up through the session's (7 ms with no session bus, and
// a call to the bus that may have to start it with one), all of it before the engine could
// start a process. The program holds the bridge back through the toolkit's start and starts it
// itself once the home page has been asked for, while the engine starts its processes and
// before the first window is made. Everything else sees the session's NO_AT_BRIDGE: it is given
// back before the engine's first process, and the bridge reads it again as it starts.
class AccessibilityBridge {
 public:
  // Before gtk_init.
  AccessibilityBridge() {
    if (const gchar* value = g_getenv(kVariable)) session_ = value;
    g_setenv(kVariable, "1", TRUE);
  }
  // After gtk_init, before the engine starts anything. The toolkit's threads may read the
  // environment by now: set last, the variable is the environment's last entry, so taking it
  // out moves no other.
  void GiveBackVariable() {
    if (session_) {
      g_setenv(kVariable, session_->c_str(), TRUE);
    } else {
      g_unsetenv(kVariable);
    }
  }
  // Once the home page has been asked for. Without an accessibility bus, or with the session's
  // NO_AT_BRIDGE at 1, the bridge stays off, as it would have in gtk_init.
  void Start() { atk_bridge_adaptor_init(nullptr, nullptr); }

 private:
  static constexpr const char* kVariable = "NO_AT_BRIDGE";
  std::optional<std::string> session_;
};

// The windows' library's entry, or null (said on the standard error) when it cannot be loaded.
OrvandoUiRun LoadWindows() {
  // Found in the start's own folder, the folder of the program's libraries; bound as the
  // executable binds the start (app/main.cpp).
  return reinterpret_cast<OrvandoUiRun>(
      OpenLibrary(ORVANDO_UI_LIBRARY, RTLD_LAZY | RTLD_LOCAL, "orvando_ui_run"));
}

}  // namespace

extern "C" int orvando_start() {
  SettleHome();
  OrvandoEnd end{0, 0};
  {
    const orvando::RuntimeFolder runtime;  // before anything asks GLib for it
    // What the pages stored goes after the windows and before the runtime folder, also when a
    // signal ends the program, which then runs nothing at exit.
    const struct StoredData {
      ~StoredData() { orvando::engine::RemoveStoredData(); }
    } stored;
    // The environment first: the toolkit reads its part of it as it starts. Settled from here
    // on: the session bus is reached below on a thread of its own.
    orvando::engine::SettleEnvironment();
    // Through an X server whenever there is one, XWayland included: only there does the program
    // place its windows itself and learn the frames drawn around them. Wayland alone still works.
    gdk_set_allowed_backends("x11,wayland");
    AccessibilityBridge accessibility;
    // The program takes nothing from its command line.
    gtk_init(nullptr, nullptr);
    accessibility.GiveBackVariable();
    // The desktop knows the program by its id: a Wayland compositor matches windows to the
    // launcher by it. On X11 the windows' class stays the program's name, as the launcher says.
    g_set_prgname(ORVANDO_APP_ID);
    gdk_set_program_class(ORVANDO_WM_CLASS);
    // The session's bus, when it names one, is reached on a thread of its own while the engine
    // is set up.
    orvando::engine::PrepareProcess();
    auto session_bus = std::async(std::launch::async, orvando::NamedSessionBus);
    orvando::engine::Context();
    // The id is taken before the home page is asked for: a second start only hands over to the
    // running program, and asks the site for nothing.
    GDBusConnection* bus = session_bus.get();
    bool another = false;
    GtkApplication* registration = orvando::RegisterProgram(ORVANDO_APP_ID, bus, &another);
    if (!another) {
      // The home page is asked for before the windows' code, and the C++ layer of the toolkit
      // it is written in, are even loaded: loading them (tens of milliseconds, nearly all of it
      // the dynamic linker's) then overlaps the engine's start of its processes and the page's
      // way to the site, instead of coming before them. The main window's pane takes the view.
      const std::string home = orvando::PageAddress(ORVANDO_SITE_ROOT, orvando::kHomePath);
      WebKitWebView* view = orvando::engine::NewView();
      g_object_ref_sink(view);
      webkit_web_view_load_uri(view, home.c_str());
      accessibility.Start();
      if (OrvandoUiRun run = LoadWindows()) {
        const OrvandoStart start{ORVANDO_SITE_ROOT, ORVANDO_APP_ID, registration, view,
                                 home.c_str()};
        end = run(&start);
      } else {
        webkit_web_view_terminate_web_process(view);
        g_object_unref(view);
        if (registration) g_object_unref(registration);
        end.exit_code = 1;
      }
    }
    if (bus) g_object_unref(bus);
  }
  // Ended by a signal, the program has closed its windows and removed its runtime folder as
  // Salir does, and then dies of the same signal, as it would have without handling it: the
  // sender learns how it ended (a shell reports 128 plus the signal's number and a script
  // interrupted with Ctrl+C stops as well; a service manager counts the end as clean).
  if (end.ending_signal != 0) {
    std::signal(end.ending_signal, SIG_DFL);
    std::raise(end.ending_signal);
  }
  return end.exit_code;
}
