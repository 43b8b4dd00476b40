// Reads the real program as assistive technologies do: a session bus and an accessibility bus
// of the test's own, the program built for the test port, and a client on the AT-SPI bindings
// (walk_menus.py) that walks the menus by name and presses items and buttons by their actions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "credits_dialog.h"
#include "desktop_support.h"
#include "main_menu.h"
#include "menu_plan.h"
#include "process_tools.h"
#include "section_catalogue.h"
#include "site_server.h"
#include "suggestions_window.h"
#include "virtual_display.h"
#include "visualizer.h"
#include "xdo.h"

#ifndef ORVANDO_E2E_PROGRAM
#error "ORVANDO_E2E_PROGRAM names the program built for the test port"
#endif
#ifndef ORVANDO_A11Y_WALKER
#error "ORVANDO_A11Y_WALKER names the AT-SPI client script"
#endif

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Record(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& field : fields) out += (out.empty() ? "" : "\t") + field;
  return out;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
  return out;
}

class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    buses =
        std::make_unique<AccessibilityBuses>(VirtualDisplay::Get()->runtime_dir() + "/a11y-buses");
    server = std::make_unique<SiteServer>(ORVANDO_TEST_PORT);
  }

  void TearDown() override {
    program.reset();
    server.reset();
    buses.reset();
  }

  std::unique_ptr<AccessibilityBuses> buses;
  std::unique_ptr<SiteServer> server;
  std::unique_ptr<ChildProcess> program;
};

TEST_F(Accessibility, MenusWindowsAndTheOkButtonAreReachedByNameAndAction) {
  // The virtual display keeps the toolkit off the accessibility bus; this program is on it.
  ChildProcess::Options options;
  options.unset_env = {"NO_AT_BRIDGE"};
  program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  ASSERT_TRUE(WaitForWindow(std::string(kMainWindow.caption), 30s)) << "no main window";

  // Every window a command opens, with what it is expected to read like.
  std::set<std::string> expected;
  const std::string main_name(kMainWindow.caption);
  expected.insert(Record({"window", main_name, "frame"}));
  std::vector<std::string> bar, drop_down;
  for (const MenuRow& row : kMainMenu) {
    if (row.caption == "-") continue;
    (row.level == 1 ? bar : drop_down).push_back(Spoken(row.caption));
  }
  expected.insert(Record({"menu", main_name, Joined(bar)}));
  expected.insert(Record({"menu", Spoken(MainMenuItem("mnuOrvando").caption), Joined(drop_down)}));

  std::vector<OpenStep> open;
  for (const SectionRow& row : kSections) {
    open.push_back({std::string(row.opened_by), std::string(row.caption)});
    expected.insert(Record({"window", std::string(row.caption), "frame"}));
    // The arrows keep their captions on the screen and are read by what they do.
    expected.insert(
        Record({"menu", std::string(row.caption),
                Joined({"Inicio", "Atrás", "Adelante", std::string(row.reload_caption)})}));
  }
  open.push_back({"mnuSugerencias", std::string(kSuggestions.caption)});
  expected.insert(Record({"window", std::string(kSuggestions.caption), "frame"}));
  const std::string credits(kCredits.caption);
  // A dialog, its pictures named by what they show, and the OK picture a button.
  expected.insert(Record({"window", credits, "dialog"}));
  std::string ok_name;
  for (const CreditsImage& image : kCreditsImages) {
    if (image.name == "imgOk") {
      ok_name = image.spoken;
    } else {
      expected.insert(Record({"picture", credits, std::string(image.spoken)}));
    }
  }
  EXPECT_EQ(ok_name, "OK");
  expected.insert(Record({"button", credits, "OK", "click"}));
  expected.insert(Record({"gone", credits}));

  const std::string plan = WalkPlan(main_name, open, credits, "mnuTv", false);
  server->ClearLog();
  // Debian's own interpreter, where the AT-SPI bindings are installed.
  const CommandResult walk = RunCommand({"/usr/bin/python3", ORVANDO_A11Y_WALKER, plan}, 180s);
  EXPECT_TRUE(walk.ok()) << walk.err;

  std::set<std::string> found;
  std::istringstream lines(walk.out);
  for (std::string line; std::getline(lines, line);) {
    found.insert(line);
    EXPECT_NE(line.rfind("error", 0), 0u) << line;
  }
  for (const std::string& record : expected) {
    EXPECT_TRUE(found.count(record)) << "not read: " << record;
  }
  if (HasFailure()) ADD_FAILURE() << "the client read:\n" << walk.out;
  // No picture of the dialog goes unnamed.
  EXPECT_EQ(found.count(Record({"picture", credits, ""})), 0u) << walk.out;
  // Pressed by its action, OK closed the dialog as a click does: the main window takes input
  // again, and its Tv command loads the television page.
  EXPECT_TRUE(server->WaitForRequest(std::string(kTvPath), 10s)) << walk.out;
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  return orvando::testing::RunGuiTests(argc, argv, ORVANDO_TEST_PORT);
}
