// A page that allocates without end, inside the test process: the engine's memory bound ends
// its web process, and every pane shows its page again on its next navigation.
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <iostream>

#include "engine_setup.h"
#include "page_policy_fixture.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// A page that allocates without end.

TEST_F(PagePolicyTest, APageThatEatsMemoryEndsItsWebProcessAndEveryPaneRecovers) {
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows()[3]);
  ASSERT_NE(section, nullptr);
  bool terminated = false;
  const gulong handler = g_signal_connect(
      main.pane()->view(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, int, gpointer data) { *static_cast<bool*>(data) = true; }),
      &terminated);
  // Past this the bound did not hold; the case ends the process itself rather than let the
  // page take the machine.
  const long ceiling_kb = (engine::kMemoryLimitMegabytes + 512) * 1024L;
  long peak_kb = 0;
  sigc::connection sampler = Glib::signal_timeout().connect(
      [&] {
        const std::vector<pid_t> web = WebProcesses(getpid());
        const long now = OwnPssKilobytes(web);
        peak_kb = std::max(peak_kb, now);
        if (now > ceiling_kb) {
          for (pid_t pid : web) kill(pid, SIGKILL);
        }
        return true;
      },
      50);
  ReturnsWithin(20s, "memoria.html", [&] { LoadInPane(main.pane(), Page("memoria.html")); });
  EXPECT_TRUE(PumpUntil([&] { return terminated; }, 60s)) << "the web process was not ended";
  sampler.disconnect();
  g_signal_handler_disconnect(main.pane()->view(), handler);
  std::cout << "[  MEMORY  ] the web processes' own memory peaked at " << peak_kb / 1024
            << " MB; the bound is " << engine::kMemoryLimitMegabytes << " MB" << std::endl;
  EXPECT_LE(peak_kb, ceiling_kb) << "the bound did not hold";

  // The program goes on, and every pane shows its page on its next navigation.
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  ExpectSight(main.pane(), server->root() + kTv, Sight::kThePage);
  ReturnsWithin(20s, "Inicio", [&] { section->mnuHome_Click(); });
  ExpectSight(section->pane(), server->root() + std::string(PageWindows()[3].start_path),
              Sight::kThePage);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
