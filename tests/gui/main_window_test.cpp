// Drives the main window, the page loader and the window rule inside the test process, on
// a virtual display, against the sample site served (and held, failed or hung) by the test.
#include <signal.h>
#include <unistd.h>

#include <gtkmm/messagedialog.h>
#include <webkit2/webkit2.h>

#include "app_fixture.h"
#include "engine_setup.h"
#include "errors.h"
#include "process_tools.h"
#include "visualizer.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

class MainWindow : public AppTest {
 protected:
  // Starts the program with its home page held at the server; once the program waits for it,
  // checks that the main window exists and stays hidden, then lets the page through. Gives the
  // main window once the start has returned, checked shown and complete on the home page, or
  // nothing when there is none.
  Visualizer* StartedWithHomeHeld() {
    Application& a = MakeApp();
    server->Hold(kHome);
    When([&] { return server->Waiting(kHome) > 0; },
         [&] {
           auto* main = Window<Visualizer>("Visualizer");
           ASSERT_NE(main, nullptr);
           EXPECT_FALSE(main->get_visible());
           EXPECT_TRUE(SearchWindowsByName("Orvando v1.0").empty());
           EXPECT_NE(main->pane()->ReadyState(), READYSTATE_COMPLETE);
           checked_hidden_ = true;
           Soon([&] { server->Release(kHome); }, 300ms);
         });
    if (!a.Start()) {
      ADD_FAILURE() << "the program did not start";
      return nullptr;
    }
    EXPECT_TRUE(checked_hidden_) << "the start never waited for the held home page";
    auto* main = Window<Visualizer>("Visualizer");
    if (main == nullptr) {
      ADD_FAILURE() << "no main window";
      return nullptr;
    }
    EXPECT_TRUE(main->get_visible());
    EXPECT_EQ(UriOf(main->pane()), server->root() + kHome);
    EXPECT_EQ(main->pane()->ReadyState(), READYSTATE_COMPLETE);
    return main;
  }

 private:
  bool checked_hidden_ = false;
};

// The home page is asked for before the main window is built, and the main window's wait is
// the wait for that one load: the window stays hidden until it is complete, and the site is
// asked for the page once.
TEST_F(MainWindow, TheStartsHomeRequestIsTheOneTheMainWindowWaitsFor) {
  Visualizer* main = StartedWithHomeHeld();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(server->RequestCount(kHome), 1);
  // The pane's commands work on the view as on one of its own.
  main->mnuTv_Click();
  EXPECT_EQ(UriOf(main->pane()), server->root() + kTv);
  EXPECT_EQ(main->pane()->ReadyState(), READYSTATE_COMPLETE);
}

TEST_F(MainWindow, NothingIsVisibleUntilTheHomePageIsComplete) {
  EXPECT_NE(StartedWithHomeHeld(), nullptr);
}

TEST_F(MainWindow, TheWindowFollowsItsDefinition) {
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  unsigned long id = 0;
  ASSERT_TRUE(WaitForWindow("Orvando v1.0", 5s, &id));
  EXPECT_EQ(main->get_title(), "Orvando v1.0");
  EXPECT_FALSE(main->get_resizable());
  EXPECT_TRUE(main->get_icon());
  // The outer corner at the screen's corner.
  ASSERT_TRUE(PumpUntil([&] { return FrameGeometry(id).x == 0 && FrameGeometry(id).y == 0; }, 3s))
      << FrameGeometry(id);
  // 6195 by 9435 twips below the menu bar: 413 by 629 pixels at 96 dpi.
  const int menu = main->menu_bar().get_allocated_height();
  EXPECT_GT(menu, 0);
  const Geometry client = WindowGeometry(id);
  EXPECT_EQ(client.width, 413);
  EXPECT_EQ(client.height, 629 + menu);
  // The pane: -60, 0, 6915 by 9705 twips, cut off by the window on the left, right, bottom.
  GtkWidget* view = GTK_WIDGET(main->pane()->view());
  GtkAllocation at;
  gtk_widget_get_allocation(view, &at);
  EXPECT_EQ(at.width, 461);
  EXPECT_EQ(at.height, 647);
  int x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(view, GTK_WIDGET(main->gobj()), 0, 0, &x, &y));
  EXPECT_EQ(x, -4);
  EXPECT_EQ(y, menu);
}

TEST_F(MainWindow, EveryFailedHomePageStillEndsTheWaitAndShowsTheWindow) {
  struct Case {
    const char* name;
    std::function<void(SiteServer&)> arrange;
    std::string root;      // empty: the test server
    bool complete = true;  // false: the bound ended the wait, and the load goes on
  };
  // A port nobody listens on: a refused connection.
  const std::vector<Case> cases{
      {"404", [](SiteServer& s) { s.FailWith(kHome, 404); }, ""},
      {"500", [](SiteServer& s) { s.FailWith(kHome, 500); }, ""},
      {"dropped", [](SiteServer& s) { s.Drop(kHome); }, ""},
      {"never answers (the bound ends it)", [](SiteServer& s) { s.Hang(kHome); }, "", false},
      {"refused", [](SiteServer&) {}, "http://127.0.0.1:9"},
      {"unknown host", [](SiteServer&) {}, "http://no-existe.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->ResetAll();
    c.arrange(*server);
    Application& a = MakeApp(c.root, 2s);
    ASSERT_TRUE(a.Start());
    auto* main = Window<Visualizer>("Visualizer");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->get_visible());
    EXPECT_EQ(main->pane()->ReadyState() == READYSTATE_COMPLETE, c.complete);
    EXPECT_TRUE(reports.empty());
    app.reset();
    PumpFor(20ms);
  }
}

TEST_F(MainWindow, AKilledWebProcessEndsTheWaitAndThePaneRecovers) {
  server->Hold(kHome);
  Application& a = MakeApp();
  When([&] { return server->Waiting(kHome) > 0; },
       [&] {
         for (pid_t pid : WebProcesses(getpid())) kill(pid, SIGKILL);
       });
  ASSERT_TRUE(a.Start());
  server->Release(kHome);
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->get_visible());
  // The next navigation starts a new web process and completes.
  main->mnuTv_Click();
  EXPECT_EQ(UriOf(main->pane()), server->root() + kTv);
  EXPECT_EQ(main->pane()->ReadyState(), READYSTATE_COMPLETE);
}

TEST_F(MainWindow, AnErrorAtStartUpIsReportedAndEndsTheProgramUnseen) {
  Application& a = MakeApp("sin esquema");
  EXPECT_FALSE(a.Start());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, kErrorInvalidAddress);
  EXPECT_NE(reports[0].description.find("sin esquema"), std::string::npos);
  EXPECT_TRUE(a.ended());
  EXPECT_EQ(a.exit_code(), 1);
  EXPECT_TRUE(SearchWindowsByName("Orvando v1.0").empty());
}

TEST_F(MainWindow, AnErrorInAHandlerShowsTheReportInSpanishAndEndsTheProgram) {
  ApplicationOptions options;  // the real message box
  app = std::make_unique<Application>(server->root(), options);
  ASSERT_TRUE(app->Start());
  std::string text;
  std::vector<std::string> buttons;
  Soon([] { throw RuntimeError(91, "Variable de objeto no establecida"); });
  When(
      [&] {
        for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
          if (dynamic_cast<Gtk::MessageDialog*>(w) && w->get_visible()) return true;
        }
        return false;
      },
      [&] {
        for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
          auto* dialog = dynamic_cast<Gtk::MessageDialog*>(w);
          if (!dialog || !dialog->get_visible()) continue;
          text = dialog->property_text().get_value();
          auto* ok = dialog->get_widget_for_response(Gtk::RESPONSE_OK);
          if (auto* button = dynamic_cast<Gtk::Button*>(ok)) buttons.push_back(button->get_label());
          dialog->response(Gtk::RESPONSE_OK);
        }
      });
  app->Run();
  EXPECT_TRUE(app->ended());
  EXPECT_EQ(app->exit_code(), 1);
  EXPECT_EQ(text,
            "Se ha producido el error '91' en tiempo de ejecución:\n\nVariable de objeto no "
            "establecida");
  EXPECT_EQ(buttons, std::vector<std::string>{"_Aceptar"});
}

TEST_F(MainWindow, ClosingTheOnlyWindowEndsTheProgram) {
  Application& a = Started();
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  Soon([&] { main->close(); });
  a.Run();
  EXPECT_TRUE(a.ended());
  EXPECT_EQ(a.exit_code(), 0);
}

TEST_F(MainWindow, ClosingTheMainWindowDuringItsOwnWaitEndsTheWaitCleanly) {
  Application& a = Started();
  auto* main = Window<Visualizer>("Visualizer");
  a.Show("frmBrokers");
  server->Hold(kTv);
  When([&] { return server->Waiting(kTv) > 0; }, [&] { main->close(); });
  // The television command waits on the main window's pane, which goes with the window.
  main->mnuTv_Click();
  EXPECT_FALSE(a.ended());
  EXPECT_EQ(Window<Visualizer>("Visualizer"), nullptr);
  // The window object itself goes from the main loop, once its handler has returned.
  EXPECT_TRUE(PumpUntil([&] { return a.rule().Pending() == 0u; }, 5s))
      << a.rule().Pending() << " closed window(s) not destroyed";
  server->Release(kTv);
}

TEST_F(MainWindow, TheProgramWritesNothingUnderHome) {
  Application& a = Started();
  a.Show("frmCalendario");
  Window<Visualizer>("Visualizer")->mnuTv_Click();
  app.reset();
  PumpFor(100ms);
  // The runtime folder is no storage: it lives in memory and goes at logout. The engine's
  // sandbox and the settings daemon keep their sockets and notes there.
  const std::string runtime = getenv("XDG_RUNTIME_DIR");
  std::vector<std::string> written;
  for (const std::string& file : VirtualDisplay::Get()->FilesUnderHome()) {
    if (file.rfind(runtime + "/", 0) != 0) written.push_back(file);
  }
  EXPECT_EQ(written, std::vector<std::string>{});
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
