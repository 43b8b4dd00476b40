// Runs the program on a Wayland session of the test's own: weston on its headless backend,
// with XWayland. The shipped program is started with both displays (it must draw through X11)
// and with Wayland alone; the program's own objects also run inside this process on Wayland
// alone, where the test presses Salir itself: the headless compositor has no seat, so no input
// reaches any client from outside.
#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <gtkmm/menuitem.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "desktop_support.h"
#include "gtk_pump.h"
#include "section_window.h"
#include "shipped_program.h"
#include "virtual_display.h"
#include "visualizer.h"

#ifndef ORVANDO_APP_ID
#error "ORVANDO_APP_ID names the id the program registers"
#endif

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kHome = "/forex/Plimsa/index.html";

// The session every test here runs in: a private home, weston with XWayland, and nothing of
// the session the tests were started from.
class WaylandSession : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      home_ = std::make_unique<TemporaryFolder>("orvando-home");
      for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                                      {"XDG_DATA_HOME", ".local/share"},
                                      {"XDG_STATE_HOME", ".local/state"},
                                      {"XDG_CACHE_HOME", ".cache"}}) {
        fs::create_directories(home_->path() + "/" + sub);
        setenv(name, (home_->path() + "/" + sub).c_str(), 1);
      }
      setenv("HOME", home_->path().c_str(), 1);
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND",
                               "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "XDG_SESSION_TYPE"}) {
        unsetenv(name);
      }
      setenv("NO_AT_BRIDGE", "1", 1);
      weston_ = std::make_unique<Weston>(true);
      setenv("XDG_RUNTIME_DIR", weston_->runtime_dir().c_str(), 1);
      setenv("WAYLAND_DISPLAY", weston_->socket().c_str(), 1);
      setenv("DISPLAY", weston_->x_display().c_str(), 1);
    } catch (const std::exception& error) {
      // Without its compositor no test here may pass or look skipped.
      ADD_FAILURE() << "The Wayland tests cannot run: " << error.what();
      std::cerr << "The Wayland tests cannot run: " << error.what() << "\nNo test was run.\n";
      std::exit(1);
    }
  }

  void TearDown() override {
    weston_.reset();
    home_.reset();
  }

 private:
  std::unique_ptr<TemporaryFolder> home_;
  std::unique_ptr<Weston> weston_;
};

class Wayland : public ShippedProgramTest {
 protected:
  std::unique_ptr<ChildProcess> Run(ChildProcess::Options options) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  }
};

TEST_F(Wayland, WithXWaylandTooTheProgramDrawsThroughX11) {
  program = Run({});
  unsigned long id = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &id)) << "no main window on the X display";
  const Geometry client = WindowGeometry(id);
  EXPECT_EQ(client.width, 413);
  // 629 below a menu bar.
  EXPECT_GT(client.height, 629);
  EXPECT_LT(client.height, 629 + 40);
  const CommandResult hints =
      RunCommand({"xprop", "-id", std::to_string(id), "WM_CLASS", "WM_NORMAL_HINTS"});
  ASSERT_TRUE(hints.ok()) << hints.err;
  EXPECT_NE(hints.out.find("\"" ORVANDO_APP_ID "\", \"Orvando\""), std::string::npos) << hints.out;
  // The corner is asked for; weston's own window manager counts a window asked at 0, 0 as one
  // that asked for no place, and places it itself.
  EXPECT_NE(hints.out.find("specified location: 0, 0"), std::string::npos) << hints.out;
  std::cout << "placed by weston at " << FrameGeometry(id) << "\n";
}

TEST_F(Wayland, AloneTheShippedProgramShowsItsMainWindowUnderItsId) {
  TemporaryFolder folder("orvando-wayland-log");
  ChildProcess::Options options;
  options.unset_env = {"DISPLAY"};
  // The client side of the protocol, as the program speaks it.
  options.env = {{"WAYLAND_DEBUG", "client"}};
  options.output_path = folder.path() + "/protocol.log";
  program = Run(options);
  ASSERT_TRUE(Requested(kHome));
  auto log = [&] {
    std::ifstream in(options.output_path);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  // The window's toplevel exists only from its first showing on, after its page.
  ASSERT_TRUE(WaitUntil(
      [&] { return log().find("set_title(\"Orvando v1.0\")") != std::string::npos; }, 30s))
      << "the main window was never shown";
  EXPECT_NE(log().find("set_app_id(\"" ORVANDO_APP_ID "\")"), std::string::npos);
  Pause(1s);
  EXPECT_TRUE(program->Running());
}

// The program's own objects in this process, on Wayland alone.
class WaylandInProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gdk_set_allowed_backends("wayland");
    InitToolkit();
  }

  void SetUp() override {
    server = std::make_unique<SiteServer>();
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));
    ApplicationOptions options;
    options.report_error = [this](const ErrorDescription& e) { reports.push_back(e.description); };
    app = std::make_unique<Application>(server->root(), options);
  }

  void TearDown() override {
    EXPECT_TRUE(reports.empty()) << reports.front();
    app.reset();
    PumpFor(50ms);
    server.reset();
  }

  std::unique_ptr<SiteServer> server;
  std::unique_ptr<Application> app;
  std::vector<std::string> reports;
};

TEST_F(WaylandInProcess, StartsOnItsHomePageAndEndsOnSalir) {
  ASSERT_TRUE(app->Start());
  auto* main = app->Get<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->get_visible());
  EXPECT_TRUE(GDK_IS_WAYLAND_WINDOW(main->get_window()->gobj()));
  EXPECT_EQ(main->pane()->Uri(), server->root() + kHome);
  EXPECT_EQ(server->RequestCount(kHome), 1);

  Gtk::MenuItem* salir = nullptr;
  for (Gtk::Widget* child : main->menu_bar().get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (item && item->get_label() == "_Salir") salir = item;
  }
  ASSERT_NE(salir, nullptr);
  Glib::signal_timeout().connect_once([salir] { salir->activate(); }, 100);
  // A Salir that does not end the program would leave Run waiting for ever.
  bool hung = false;
  sigc::connection bound = Glib::signal_timeout().connect(
      [&] {
        hung = true;
        app->EndProgram();
        return false;
      },
      20000);
  app->Run();
  bound.disconnect();
  EXPECT_FALSE(hung) << "Salir did not end the program";
  EXPECT_TRUE(app->ended());
  EXPECT_EQ(app->exit_code(), 0);
  EXPECT_FALSE(main->get_visible());
}

// The fitting rule on Wayland: the client area plus the definition's frame, less 195 twips
// each way, whatever the compositor or the toolkit draws around the window.
struct Fitting {
  const char* window;
  int pane_width, pane_height;  // pixels
};

void PrintTo(const Fitting& c, std::ostream* out) { *out << c.window; }

class WaylandFitting : public WaylandInProcess, public ::testing::WithParamInterface<Fitting> {};

TEST_P(WaylandFitting, PaneIsTheClientAreaPlusTheFrameLess195Twips) {
  const Fitting& c = GetParam();
  ASSERT_TRUE(app->Start());
  app->Show(c.window);
  auto* window = app->Get<SectionWindow>(c.window);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->get_visible());
  EXPECT_TRUE(PumpUntil(
      [&] {
        return window->pane()->WidthPixels() == c.pane_width &&
               window->pane()->HeightPixels() == c.pane_height;
      },
      5s))
      << "pane " << window->pane()->WidthPixels() << " x " << window->pane()->HeightPixels();
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WaylandFitting,
    ::testing::Values(
        // 6510 x 8400 twips of client area, a sizable frame: 60 twips each side and below,
        // 750 above.
        Fitting{"frmBrokers", (6510 + 120 - 195) / 15, (8400 + 810 - 195) / 15},
        // The same client area in a thin fixed frame: 45 each side and below, 735 above.
        Fitting{"frmConcursos", (6510 + 90 - 195) / 15, (8400 + 780 - 195) / 15}),
    [](const auto& info) { return std::string(info.param.window); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new orvando::testing::WaylandSession);
  orvando::testing::InstallOwnLoopback(ORVANDO_TEST_PORT);
  return RUN_ALL_TESTS();
}
