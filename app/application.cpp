#include "application.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <gdkmm/pixbuf.h>
#include <glib-unix.h>
#include <glibmm/exceptionhandler.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <malloc.h>

#include <csignal>
#include <span>

#include "callback_guard.h"
#include "credits_dialog.h"
#include "engine_setup.h"
#include "home.h"
#include "media_registry.h"
#include "registration.h"
extern "C" {
#include "orvando_app_resources.h"
}
#include "section_catalogue.h"
#include "section_window.h"
#include "suggestions_window.h"
#include "visualizer.h"

namespace orvando {

// The signals a session, a terminal or a service manager sends to end a program: the session's
// end and `kill` (SIGTERM), a closed terminal (SIGHUP), Ctrl+C (SIGINT). GLib delivers each as
// an event of the main context, so that it is handled between events like a menu command, also
// inside a nested page wait, which sees the program ending at its next pass. A signal the
// program was started ignoring stays ignored, as every program leaves it: nohup's SIGHUP, the
// SIGINT of a shell's background job.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// One signal's watch: a GLib source in the default main context, removed with the object. GLib
// offers no sigc connection for these.
struct Application::SignalWatch {
  SignalWatch(Application* app, int signal) : app(app), signal(signal) {
    source = g_unix_signal_source_new(signal);
    g_source_set_callback(source, &SignalWatch::OnSignal, this, nullptr);
    g_source_attach(source, nullptr);
  }
  ~SignalWatch() {
    g_source_destroy(source);
    g_source_unref(source);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  static gboolean OnSignal(gpointer data) {
    auto* watch = static_cast<SignalWatch*>(data);
    Guarded([watch] { watch->app->EndBySignal(watch->signal); });
    return G_SOURCE_CONTINUE;
  }

  Application* app;
  int signal;
  GSource* source = nullptr;
};

#ifdef GDK_WINDOWING_X11
namespace {

// Xlib calls these when the connection to the X server breaks (the server ended, say). The
// toolkit's own handler ends the program at once from inside Xlib, where nothing of the
// program's runs: neither the windows' end nor the removal of the pages' stored data and the
// private runtime folder. This first one returns instead, which lets Xlib go on to the
// display's exit handler; returning from that one leaves the display dead, every later call
// on it a call that does nothing, and the program goes on to end as Salir ends it.
int KeepOnAfterXFailure(Display*) { return 0; }

// Called inside Xlib, with the display held: the end is asked for from the main loop.
void OnDisplayLost(Display*, void* app) {
  Guarded([app] { static_cast<Application*>(app)->EndWithoutDisplay(); });
}

// Once the program object has gone, the end is on its way anyway.
void AfterDisplayLost(Display*, void*) {}

}  // namespace
#endif

Application::Application(std::string site_root, ApplicationOptions options)
    : site_root_(std::move(site_root)),
      options_(std::move(options)),
      loop_(Glib::MainLoop::create()),
      rule_(WindowRuleHost{[this] { events_.WaitForEvents(); },
                           [this](std::function<void()> fn) { Defer(std::move(fn)); },
                           [this] {
                             events_.SetEnding();
                             loop_->quit();
                           }}) {
  // The environment is settled first: the bus's thread reads it.
  engine::PrepareProcess();
  if (!options_.app_id.empty()) session_bus_ = std::async(std::launch::async, NamedSessionBus);
  WebKitPane::SetUpEngine();
  static const bool registered = (orvando_app_register_resource(), true);
  (void)registered;
  exception_handler_ = Glib::add_exception_handler([this] { Fail(std::current_exception()); });
  for (int signal : options_.end_on_signals ? kEndingSignals : std::span<const int>{}) {
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    signal_watches_.push_back(std::make_unique<SignalWatch>(this, signal));
  }
  if (options_.end_on_signals) WatchDisplay();
  AddWindows();
}

Application::~Application() {
  ForgetDisplay();
  if (registration_) g_signal_handlers_disconnect_by_data(registration_.get(), this);
  if (session_bus_.valid()) bus_.reset(session_bus_.get());
  exception_handler_.disconnect();
  for (auto& connection : deferred_) connection.disconnect();
}

void Application::WatchDisplay() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  XSetIOErrorHandler(KeepOnAfterXFailure);
  XSetIOErrorExitHandler(x_display, OnDisplayLost, this);
  x_display_ = x_display;
#endif
}

void Application::ForgetDisplay() {
#ifdef GDK_WINDOWING_X11
  if (x_display_) {
    XSetIOErrorExitHandler(static_cast<Display*>(x_display_), AfterDisplayLost, nullptr);
  }
#endif
}

void Application::EndWithoutDisplay() {
  // Deferred, to run outside Xlib; the call may come again from every later call on the dead
  // display until then.
  if (display_lost_) return;
  display_lost_ = true;
  Defer([this] {
    exit_code_ = 1;
    EndProgram();
  });
}

void Application::Defer(std::function<void()> fn) {
  std::erase_if(deferred_, [](const sigc::connection& c) { return !c.connected(); });
  deferred_.push_back(Glib::signal_idle().connect([fn = std::move(fn)] {
    fn();
    return false;
  }));
}

bool Application::Register() {
  if (session_bus_.valid()) {
    // The registration finds the same connection, kept open meanwhile by bus_.
    bus_.reset(session_bus_.get());
    bool another = false;
    registration_ = RegisterProgram(options_.app_id.c_str(), bus_.get(), &another);
    if (another) return false;
  }
  if (registration_) {
    g_signal_connect(registration_.get(), "activate", G_CALLBACK(&Application::OnActivate), this);
  }
  return true;
}

void Application::OnActivate(GApplication*, gpointer self) {
  Guarded([self] { static_cast<Application*>(self)->Activate(); });
}

void Application::Activate() {
  WindowSlot* slot = rule_.Find("Visualizer");
  if (!slot || ended()) return;
  switch (slot->state) {
    case WindowSlot::State::Open:
      // At once, while the toolkit holds the new start's launch details: with them the window
      // manager lets the window come to the front, and the launch's feedback ends.
#ifdef GDK_WINDOWING_X11
      if (auto* main = Get<Gtk::Window>("Visualizer")) {
        GdkDisplay* display = gdk_display_get_default();
        if (GDK_IS_X11_DISPLAY(display)) {
          const char* id = gdk_x11_display_get_startup_notification_id(display);
          if (id && *id) main->set_startup_id(id);
        }
      }
#endif
      slot->window->PresentWindow();
      return;
    case WindowSlot::State::Closed:
      // Loaded afresh by the window rule; its page wait runs outside the bus's call.
      Defer([this] { Show("Visualizer"); });
      return;
    case WindowSlot::State::Empty:
    case WindowSlot::State::Loading:
      // Still on its first page: it shows itself when that is complete.
      return;
  }
}

void Application::AddWindows() {
  PageContext context{site_root_, &events_, options_.load_bound};
  WindowCommands commands{[this](const std::string& name) { Show(name); },
                          [this](const std::string& name) { ShowModal(name); },
                          [this] { EndProgram(); }};
  // The first main window takes the start's view, the ones opened again later a view anew.
  // Each new view's page runs in a web process of its own, which takes files to start: a
  // window is not built when the program could not open them.
  rule_.AddSlot("Visualizer", [this, context, commands] {
    if (!started_home_) RequireFilesForAView();
    return std::make_unique<Visualizer>(context, commands, std::move(started_home_));
  });
  for (const SectionRow& row : kSections) {
    rule_.AddSlot(std::string(row.window), [context, &row] {
      RequireFilesForAView();
      return std::make_unique<SectionWindow>(context, row);
    });
  }
  rule_.AddSlot("frmSugerencias", [context] {
    RequireFilesForAView();
    return std::make_unique<frmSugerencias>(context);
  });
  rule_.AddSlot("frmCreditos", [] { return std::make_unique<frmCreditos>(); });
}

bool Application::Start() {
  // What the engine needs to start the page's process is there first; without it the page
  // would never come, and the window would show at its bound with nothing in it.
  try {
    RequireRuntimeFolder();
    RequireFilesForAView();
  } catch (...) {
    Fail(std::current_exception());
    return false;
  }
  // The home page is asked for before any window is built: building the main window then
  // overlaps the engine's start of its processes and the page's way to the site, instead of
  // coming before them. The main window's pane takes the view, and its first navigation to the
  // same address joins this one.
  started_home_ = StartedView::Begin(PageAddress(site_root_, kHomePath));
  // The toolkit's C++ layer, which the windows are made of, is made ready meanwhile; a second
  // call does nothing.
  Gtk::Main::init_gtkmm_internals();
  // Windows without an icon of their own show the program's. Set once the home page has been
  // asked for: no window shows before its page is complete.
  Defer([] {
    Gtk::Window::set_default_icon(Gdk::Pixbuf::create_from_resource("/orvando/app/orvando-32.png"));
  });
  try {
    Show("Visualizer");
  } catch (...) {
    Fail(std::current_exception());
  }
  if (ended()) return false;
  // Once the main window has shown: the start-up never waits for it.
  WarmMediaRegistry();
  // What setting up the toolkit, the engine and the first window took and gave back again
  // (parsed themes and styles, the menus' building) is returned to the system instead of
  // staying in the heap for the run.
  Defer([] { malloc_trim(0); });
  return true;
}

void Application::Run() {
  if (!ended()) loop_->run();
}

void Application::Show(const std::string& name) {
  if (WindowSlot* slot = rule_.Find(name)) rule_.ShowModeless(*slot);
}

void Application::ShowModal(const std::string& name) {
  if (WindowSlot* slot = rule_.Find(name)) rule_.ShowModal(*slot, rule_.Find("Visualizer"));
}

void Application::EndBySignal(int signal) {
  // The first signal is the one the program ends on; a second one while it ends adds nothing.
  if (ending_signal_ == 0 && !ended()) ending_signal_ = signal;
  EndProgram();
}

void Application::Fail(std::exception_ptr error) {
  exit_code_ = 1;
  // An error may come before the home page was asked for: its message box is the toolkit's.
  Gtk::Main::init_gtkmm_internals();
  try {
    std::rethrow_exception(error);
  } catch (const MissingNeed& need) {
    if (options_.report_missing_need) options_.report_missing_need(need.what());
    EndProgram();
    return;
  } catch (...) {
  }
  const ErrorDescription description = Describe(error);
  if (options_.report_error) options_.report_error(description);
  EndProgram();
}

}  // namespace orvando
