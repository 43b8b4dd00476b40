// The engine's web process killed under the program, inside the test process: while every
// pane is idle, an instant before a menu command (before the program could notice), during
// the main window's load, and during a window's first load nested in it. Every wait ends at
// once (long before the bound) and every pane shows its page again on its next navigation.
#include <signal.h>
#include <unistd.h>

#include "fault_app.h"
#include "section_window.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

enum class Moment { kIdle, kJustBeforeACommand, kMainWindowLoad, kNestedFirstLoad };

struct KillCase {
  const char* name;
  Moment moment;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class WebProcessKilled : public FaultAppTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  // Sends SIGKILL to every web process of the program and waits until they are gone, with
  // the program's events going on meanwhile, or, when the program is not to notice before
  // its next step, without.
  void KillWebProcesses(bool noticed = true) {
    const std::vector<pid_t> web = WebProcesses(getpid());
    ASSERT_FALSE(web.empty()) << "no web process to kill";
    for (pid_t pid : web) kill(pid, SIGKILL);
    killed += static_cast<int>(web.size());
    auto gone = [&] { return StillRunning(web).empty(); };
    EXPECT_TRUE(noticed ? PumpUntil(gone, 5s) : WaitUntil(gone, 5s));
  }

  // Opens the window from the main menu and checks that it shows its page.
  PageForm* Open(Visualizer& main, const PageWindow& window) {
    ReturnsWithin(20s, window.caption, [&] { (main.*(window.open))(); });
    auto* form = Window<PageForm>(window.slot);
    EXPECT_NE(form, nullptr) << window.caption << " did not open";
    return form;
  }

  // The window's next navigation: Inicio where the window has it, its start page otherwise.
  void NavigateAgain(const PageWindow& window) {
    SCOPED_TRACE(std::string("the next navigation of ") + window.caption);
    auto* form = Window<PageForm>(window.slot);
    ASSERT_NE(form, nullptr);
    ForgetLoadFailure(form->pane());
    const std::string address = server->root() + std::string(window.start_path);
    if (auto* section = dynamic_cast<SectionWindow*>(form)) {
      ReturnsWithin(20s, "Inicio", [&] { section->mnuHome_Click(); });
    } else {
      ReturnsWithin(20s, "its start page", [&] { LoadInPane(form->pane(), address); });
    }
    ExpectSight(form->pane(), address, Sight::kThePage);
  }

  int killed = 0;
};

TEST_P(WebProcessKilled, EveryWaitEndsAndEveryPaneRecoversOnItsNextNavigation) {
  const KillCase& c = GetParam();
  std::vector<PageWindow> windows = PageWindows();
  std::shuffle(windows.begin(), windows.end(), seeded.random());
  const PageWindow open_before = windows[0];
  const PageWindow nested = windows[1];
  const auto delay = seeded.Millis(0, 400);
  SCOPED_TRACE(std::string("open before: ") + open_before.caption + "; nested: " + nested.caption +
               "; kill " + std::to_string(delay.count()) + " ms into the wait");

  // A bound far beyond every limit below: only the kill can end the waits in time.
  Application& a = MakeApp("", 120s);
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(Open(*main, open_before), nullptr);

  switch (c.moment) {
    case Moment::kIdle:
      KillWebProcesses();
      PumpFor(delay);
      break;
    case Moment::kJustBeforeACommand:
      KillWebProcesses(false);
      ReturnsWithin(20s, "Tv right after the kill", [&] { main->mnuTv_Click(); });
      ExpectSight(main->pane(), server->root() + kTv, Sight::kThePage);
      break;
    case Moment::kMainWindowLoad:
      server->Hold(kTv);
      Once([&] { return server->Waiting(kTv) > 0; },
           [&] { Soon([&] { KillWebProcesses(); }, delay); });
      ReturnsWithin(20s, "Tv, held by the site", [&] { main->mnuTv_Click(); });
      break;
    case Moment::kNestedFirstLoad: {
      const std::string path(nested.start_path);
      server->Hold(kTv);
      server->Hold(path);
      bool nested_returned = false;
      Once([&] { return server->Waiting(kTv) > 0; },
           [&] {
             (main->*(nested.open))();
             nested_returned = true;
           });
      Once([&] { return server->Waiting(path) > 0; },
           [&] { Soon([&] { KillWebProcesses(); }, delay); });
      ReturnsWithin(20s, "Tv with a window's first load inside it", [&] { main->mnuTv_Click(); });
      EXPECT_TRUE(nested_returned) << "the nested wait did not return";
      auto* form = Window<PageForm>(nested.slot);
      ASSERT_NE(form, nullptr);
      EXPECT_TRUE(form->get_visible()) << "the window whose first load was cut is not shown";
      break;
    }
  }
  EXPECT_GT(killed, 0);
  server->ResetAll();

  // Every pane shows its page on its next navigation: the main window's through the keyboard.
  ForgetLoadFailure(main->pane());
  KeyTo(XidOf(*main), "alt+r");
  EXPECT_TRUE(PumpUntil(
      [&] {
        return main->pane()->Uri() == server->root() + kRadio &&
               main->pane()->ReadyState() == READYSTATE_COMPLETE;
      },
      20s));
  ExpectSight(main->pane(), server->root() + kRadio, Sight::kThePage);
  NavigateAgain(open_before);
  if (c.moment == Moment::kNestedFirstLoad) NavigateAgain(nested);
  // And a window opened now shows its page.
  const PageWindow later = windows[2];
  if (PageForm* form = Open(*main, later)) {
    SCOPED_TRACE(std::string(later.caption) + " opened afterwards");
    ExpectSight(form->pane(), server->root() + std::string(later.start_path), Sight::kThePage);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WebProcessKilled,
    ::testing::Values(KillCase{"WhileIdle", Moment::kIdle},
                      KillCase{"JustBeforeACommand", Moment::kJustBeforeACommand},
                      KillCase{"DuringTheMainWindowsLoad", Moment::kMainWindowLoad},
                      KillCase{"DuringAFirstLoadNestedInAnother", Moment::kNestedFirstLoad}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
