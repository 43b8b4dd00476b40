// Runs the shipped program as a desktop session would: on a virtual X display with a window
// manager, with a session bus of the test's own, started twice, with a launch identifier, and
// with the pointer over its windows while a page is held back by the test server. Built twice:
// under Xvfb with openbox, and (ORVANDO_UNDER_MUTTER) on the X display of GNOME's compositor.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "desktop_support.h"
#include "own_loopback.h"
#include "shipped_program.h"
#include "virtual_display.h"

#ifndef ORVANDO_APP_ID
#error "ORVANDO_APP_ID names the id the program registers"
#endif

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHome = "/forex/Plimsa/index.html";
constexpr const char* kInfoTitle = "Información";
constexpr const char* kInfoPage = "/forex/Plimsa/informacion.html";

// The message that ends a launch's feedback, as the toolkit words it.
std::string Removal(const std::string& launch) { return "remove: ID=\"" + launch + "\""; }

std::string Described(const StartupMessages& launches) {
  std::string text = "; messages seen:";
  for (const std::string& message : launches.Seen()) text += "\n  " + message;
  return text;
}

class Session : public ShippedProgramTest {
 protected:
  // Starts the shipped program with these variables added to the test's environment.
  std::unique_ptr<ChildProcess> Run(std::map<std::string, std::string> env) {
    ChildProcess::Options options;
    options.env = std::move(env);
    return std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  }

  unsigned long MainWindow() {
    unsigned long id = 0;
    EXPECT_TRUE(WaitForWindow(kMainTitle, 30s, &id)) << "no main window";
    return id;
  }

  void ExpectEnds(ChildProcess& process) {
    int status = -1;
    ASSERT_TRUE(process.WaitExit(5s, &status)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
};

// A second start with the first one running, on one session bus: what becomes of the main
// window, and how the first program ends afterwards.
struct HandOver {
  const char* name;
  bool close_main_first;  // the main window has been closed when the second start comes
};

void PrintTo(const HandOver& c, std::ostream* out) { *out << c.name; }

class SecondStart : public Session, public ::testing::WithParamInterface<HandOver> {};

TEST_P(SecondStart, HandsOverToTheRunningProgram) {
  const HandOver& c = GetParam();
  SessionBus bus;
  StartupMessages launches;
  program = Run({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  const unsigned long main = MainWindow();
  EXPECT_TRUE(bus.HasOwner(ORVANDO_APP_ID));
  KeyTo(main, "alt+i");
  unsigned long info = 0;
  ASSERT_TRUE(WaitForWindow(kInfoTitle, 10s, &info));
  if (c.close_main_first) {
    CloseWindow(main);
    ASSERT_TRUE(WaitUntil([] { return SearchWindowsByName(kMainTitle).empty(); }, 5s));
  }

  // The section window is in front when the second start comes.
  Activate(info);
  const std::string launch = "orvando-second-" + std::to_string(getpid()) + "_TIME0";
  const auto started = std::chrono::steady_clock::now();
  auto second = Run({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"DESKTOP_STARTUP_ID", launch}});
  int status = -1;
  ASSERT_TRUE(second->WaitExit(5s, &status)) << "the second start did not end";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::cout << "second start ended after " << took.count() << " ms\n";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(launches.WaitFor(Removal(launch), 10s))
      << "the launch feedback never ended" << Described(launches);

  unsigned long shown = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 10s, &shown));
  // Opened again on its home page when it had been closed, presented as it was otherwise.
  EXPECT_TRUE(Requested(kHome, c.close_main_first ? 2 : 1));
  Pause(500ms);
  EXPECT_EQ(server->RequestCount(kHome), c.close_main_first ? 2 : 1);
  EXPECT_EQ(SearchWindowsByName(kMainTitle).size(), 1u);
  if (!c.close_main_first) {
    EXPECT_EQ(shown, main);
  }
  // Presented: the main window comes to the front.
  EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == shown; }, 5s))
      << "active: " << ActiveWindow() << ", main window: " << shown;
  // No other window changes.
  EXPECT_EQ(SearchWindowsByName(kInfoTitle), std::vector<unsigned long>{info});
  EXPECT_EQ(server->RequestCount(kInfoPage), 1);
  EXPECT_TRUE(program->Running());

  if (c.close_main_first) {
    // The program ends with its last window, whichever that is.
    CloseWindow(shown);
    ASSERT_TRUE(WaitUntil([] { return SearchWindowsByName(kMainTitle).empty(); }, 5s));
    Pause(300ms);
    EXPECT_TRUE(program->Running());
    CloseWindow(info);
  } else {
    // Salir ends everything at once.
    KeyTo(shown, "alt+s");
  }
  ExpectEnds(*program);
  EXPECT_TRUE(SearchWindowsByName(kInfoTitle).empty());
}

INSTANTIATE_TEST_SUITE_P(Desktop, SecondStart,
                         ::testing::Values(HandOver{"MainWindowOpen", false},
                                           HandOver{"MainWindowClosed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, WithoutASessionBusEachStartRunsAlone) {
  program = Run({});
  MainWindow();
  auto second = Run({});
  ASSERT_TRUE(WaitUntil([] { return SearchWindowsByName(kMainTitle).size() == 2; }, 30s))
      << "the second start did not open its own main window";
  EXPECT_TRUE(program->Running());
  EXPECT_TRUE(second->Running());
  EXPECT_EQ(server->RequestCount(kHome), 2);
}

TEST_F(Session, LaunchFeedbackEndsWhenTheMainWindowAppears) {
  StartupMessages launches;
  const std::string launch = "orvando-launch-" + std::to_string(getpid()) + "_TIME0";
  server->Hold(kHome);
  program = Run({{"DESKTOP_STARTUP_ID", launch}});
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting(kHome) > 0; }, 10s));
  // The window stays hidden while its page is held, and the launch goes on meanwhile.
  Pause(1500ms);
  EXPECT_TRUE(SearchWindowsByName(kMainTitle).empty());
  for (const std::string& message : launches.Seen()) {
    EXPECT_EQ(message.find(launch), std::string::npos) << "ended early: " << message;
  }
  server->Release(kHome);
  MainWindow();
  EXPECT_TRUE(launches.WaitFor(Removal(launch), 10s))
      << "the launch feedback never ended" << Described(launches);
}

// Points on the menu bar and over the pane of a window, in screen coordinates.
std::vector<std::pair<int, int>> PointsIn(unsigned long id) {
  const Geometry client = WindowGeometry(id);
  return {{client.x + client.width - 40, client.y + 10},
          {client.x + client.width / 2, client.y + client.height / 2}};
}

// Whether the pointer shows the busy cursor at every point (or at none), within a few seconds;
// what it showed instead goes to the message.
::testing::AssertionResult PointerIs(bool busy, const std::vector<std::pair<int, int>>& points) {
  const bool held = WaitUntil(
      [&] {
        for (const auto& [x, y] : points) {
          if (ShowsThemeCursor(x, y, "progress") != busy) return false;
        }
        return true;
      },
      5s);
  if (held) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << (busy ? "not busy:" : "busy:");
  for (const auto& [x, y] : points) {
    failure << " at " << x << "," << y << " '" << CursorNameAt(x, y) << "'";
  }
  return failure;
}

TEST_F(Session, BusyPointerWhileAnyPageWaitIsPending) {
  constexpr const char* kTv = "/forex/Plimsa/tv.html";
  program = Run({});
  const unsigned long main = MainWindow();
  const auto over_main = PointsIn(main);
  EXPECT_TRUE(PointerIs(false, over_main)) << "with no page wait pending";

  server->Hold(kTv);
  server->Hold(kInfoPage);
  KeyTo(main, "alt+t");
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting(kTv) > 0; }, 10s));
  EXPECT_TRUE(PointerIs(true, over_main)) << "while the television page is held";

  // A second wait inside the first; when it ends, its window appears with the first still
  // pending, and shows the busy pointer too.
  KeyTo(main, "alt+i");
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting(kInfoPage) > 0; }, 10s));
  EXPECT_TRUE(PointerIs(true, over_main)) << "with two waits pending";
  server->Release(kInfoPage);
  unsigned long info = 0;
  ASSERT_TRUE(WaitForWindow(kInfoTitle, 10s, &info));
  const auto over_info = PointsIn(info);
  EXPECT_TRUE(PointerIs(true, over_info)) << "over the window that appeared meanwhile";

  server->Release(kTv);
  ASSERT_TRUE(Requested(kTv));
  EXPECT_TRUE(PointerIs(false, over_info)) << "after the last wait";
  std::vector<std::pair<int, int>> everywhere = over_main;
  everywhere.insert(everywhere.end(), over_info.begin(), over_info.end());
  EXPECT_TRUE(PointerIs(false, everywhere)) << "after the last wait";
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
#ifdef ORVANDO_UNDER_MUTTER
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new orvando::testing::MutterSession);
  // Mutter's X display cannot be reached from a network of the test's own: the port is held
  // by the machine's lock instead.
  if (!::testing::GTEST_FLAG(list_tests)) orvando::testing::HoldPortLock(ORVANDO_TEST_PORT);
  return RUN_ALL_TESTS();
#else
  return orvando::testing::RunGuiTests(argc, argv, ORVANDO_TEST_PORT);
#endif
}
