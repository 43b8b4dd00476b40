#pragma once

// Runs the program's own objects inside the test process, on a virtual display with a
// window manager, against the sample site served on loopback by the test itself.
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application.h"
#include "gtk_pump.h"
#include "site_server.h"
#include "virtual_display.h"
#include "webkit_pane.h"

namespace orvando::testing {

// What the script, run in the pane's page, gives back, as text, or nothing when the page does
// not answer in time.
std::optional<std::string> ScriptResult(
    WebKitPane* pane, const std::string& script,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

using namespace std::chrono_literals;

class AppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitToolkit(); }

  void SetUp() override { server = std::make_unique<SiteServer>(); }

  void TearDown() override {
    // Nothing scheduled by this test may run in the next one.
    for (auto& connection : scheduled_) connection.disconnect();
    app.reset();
    PumpFor(50ms);
    server.reset();
  }

  // A program for the test server's site (or another root), with its error reports kept.
  Application& MakeApp(std::string root = "", std::chrono::milliseconds bound = kLoadBound) {
    ApplicationOptions options;
    options.load_bound = bound;
    options.report_error = [this](const ErrorDescription& e) { reports.push_back(e); };
    app = std::make_unique<Application>(root.empty() ? server->root() : root, options);
    return *app;
  }

  // Starts the program and pumps until its main window is visible.
  Application& Started() {
    Application& a = MakeApp();
    EXPECT_TRUE(a.Start());
    return a;
  }

  // Runs the function from the event loop, soon: inside whatever wait is running then.
  sigc::connection Soon(std::function<void()> fn, std::chrono::milliseconds after = 1ms) {
    return scheduled_.emplace_back(Glib::signal_timeout().connect(
        [fn = std::move(fn)] {
          fn();
          return false;
        },
        static_cast<unsigned>(after.count())));
  }

  // Runs the function from the event loop as soon as the condition holds.
  void When(std::function<bool()> condition, std::function<void()> fn) {
    scheduled_.push_back(Glib::signal_timeout().connect(
        [condition = std::move(condition), fn = std::move(fn)] {
          if (!condition()) return true;
          fn();
          return false;
        },
        10));
  }

  template <typename T>
  T* Window(const std::string& name) {
    return app ? app->Get<T>(name) : nullptr;
  }

  static std::string UriOf(WebKitPane* pane) { return pane ? pane->Uri() : ""; }

  // Pumps until the pane shows the path of the test server's site, complete.
  bool Shows(WebKitPane* pane, const std::string& path, std::chrono::milliseconds timeout = 10s) {
    return PumpUntil(
        [&] {
          return pane && pane->Uri() == server->root() + path &&
                 pane->ReadyState() == READYSTATE_COMPLETE;
        },
        timeout);
  }

  // Clicks the first element the selector finds in the page, as the user would.
  static void ClickElement(WebKitPane* pane, const std::string& selector);

  // The centre of a widget on the screen.
  static std::pair<int, int> ScreenCentre(Gtk::Widget& widget);
  // Clicks a widget with the pointer, through the X server.
  static void Click(Gtk::Widget& widget);
  // The X window of a toplevel.
  static unsigned long XidOf(Gtk::Window& window);

  std::unique_ptr<SiteServer> server;
  std::unique_ptr<Application> app;
  std::vector<ErrorDescription> reports;

 private:
  std::vector<sigc::connection> scheduled_;
};

inline constexpr const char* kHome = "/forex/Plimsa/index.html";
inline constexpr const char* kTv = "/forex/Plimsa/tv.html";
inline constexpr const char* kRadio = "/forex/Plimsa/radio.html";

}  // namespace orvando::testing
