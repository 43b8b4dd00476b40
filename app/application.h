#pragma once

#include <gio/gio.h>
#include <glibmm/main.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error_report.h"
#include "glib_event_source.h"
#include "gobject_ptr.h"
#include "missing_need.h"
#include "webkit_pane.h"
#include "window_rule.h"

typedef struct _GtkApplication GtkApplication;

namespace orvando {

struct ApplicationOptions {
  std::chrono::milliseconds load_bound = kLoadBound;
  // How an unhandled error is shown before the program ends; the tests watch it instead.
  std::function<void(const ErrorDescription&)> report_error = ShowErrorReport;
  // How the program says what the system does not give it (room in the runtime folder, files
  // to open) before it ends.
  std::function<void(const std::string&)> report_missing_need = ShowMissingNeed;
  // The id the running program holds on the session bus, so that a second start hands over
  // to it. Empty: the program runs alone, as it does anyway without a session bus.
  std::string app_id;
  // Whether SIGTERM, SIGHUP and SIGINT, and the loss of the X server, end the program as Salir
  // does. The program's own start says so; the tests that build the program's objects inside
  // their own process leave those signals to the test runner, and their display to its own.
  bool end_on_signals = false;
};

// The program: its ten windows' slots, the rule that shows and closes them, the events every
// wait processes, and the path an unhandled error takes.
class Application {
 public:
  explicit Application(std::string site_root, ApplicationOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Takes the program's id on the session bus. False when another start of the program holds
  // it already: that one has been asked to show its main window, and this one is to end.
  bool Register();
  // Asks for the home page, then builds the main window hidden, waits for that page and shows
  // it. False when the program ended meanwhile (an error at start-up, say).
  bool Start();
  // Passes window events to the open windows until the program ends.
  void Run();
  // 0, or 1 after an unhandled error, a missing need or the loss of the display.
  int exit_code() const { return exit_code_; }
  // The signal that ended the program (SIGTERM, SIGHUP or SIGINT), or 0.
  int ending_signal() const { return ending_signal_; }
  bool ended() const { return rule_.Ending(); }

  // The window in a slot, if it exists now; for the tests.
  template <typename T>
  T* Get(const std::string& name) {
    WindowSlot* slot = rule_.Find(name);
    return slot ? dynamic_cast<T*>(slot->window.get()) : nullptr;
  }
  WindowRule& rule() { return rule_; }
  EventSource& events() { return events_; }

  void Show(const std::string& name);
  void ShowModal(const std::string& name);
  void EndProgram() { rule_.EndProgram(); }
  // A signal asking the program to end ends it as Salir does: every window goes, every wait is
  // abandoned, and the main loop stops.
  void EndBySignal(int signal);

  // The path of every error that no handler traps: reported, then the program ends.
  void Fail(std::exception_ptr error);
  // The X server has gone: the program ends as Salir does, without it.
  void EndWithoutDisplay();

  // Another start of the program has handed over to this one: the main window comes to the
  // front as it is, or, when it has been closed, opens again on its home page.
  void Activate();

 private:
  void AddWindows();
  // Ends the program as Salir does when the connection to the X server breaks.
  void WatchDisplay();
  void ForgetDisplay();
  static void OnActivate(GApplication*, gpointer self);
  // Runs the function once the current event has been handled.
  void Defer(std::function<void()> fn);

  std::string site_root_;
  ApplicationOptions options_;
  GlibEventSource events_;
  Glib::RefPtr<Glib::MainLoop> loop_;
  WindowRule rule_;
  sigc::connection exception_handler_;
  // The session bus, reached on a thread of its own while the engine is set up, so that the
  // home page is asked for no later for it; null when there is no bus. Kept open while the
  // program is registered on it.
  std::future<GDBusConnection*> session_bus_;
  GObjectPtr<GDBusConnection> bus_;
  // The program's registration on the session bus, when it has an id and a bus.
  GObjectPtr<GtkApplication> registration_;
  // The main window's view on its way to the home page, asked for before any window is built,
  // until the main window's pane takes it.
  StartedView started_home_;
  // Work deferred to the next idle moment; dropped if the program object goes first.
  std::vector<sigc::connection> deferred_;
  // The watches of the signals that end the program, in the default main context that every
  // wait processes; each goes with the program object.
  struct SignalWatch;
  std::vector<std::unique_ptr<SignalWatch>> signal_watches_;
  // The X server's connection this program watches, when it runs on one.
  void* x_display_ = nullptr;
  bool display_lost_ = false;
  int exit_code_ = 0;
  int ending_signal_ = 0;
};

}  // namespace orvando
