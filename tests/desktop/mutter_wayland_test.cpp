// Runs the shipped program alone on GNOME's compositor over Wayland, with no X server to fall
// back on. Nothing types at it from outside (the headless compositor has no input device): an
// AT-SPI client (walk_menus.py) opens every window by its menu item's action and ends the
// program on Salir, and the client side of the Wayland protocol, as the program logs it, tells
// what the compositor did with each window.
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "credits_dialog.h"
#include "desktop_support.h"
#include "main_menu.h"
#include "menu_plan.h"
#include "own_loopback.h"
#include "section_catalogue.h"
#include "shipped_program.h"
#include "suggestions_window.h"
#include "visualizer.h"

#ifndef ORVANDO_APP_ID
#error "ORVANDO_APP_ID names the id the program registers"
#endif
#ifndef ORVANDO_A11Y_WALKER
#error "ORVANDO_A11Y_WALKER names the AT-SPI client script"
#endif

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;

// What the compositor did with each toplevel window the program made, read from the client's
// protocol log in order: its title, its application id, and whether its surface entered an
// output, that is, was shown on the screen. Object numbers are used again once freed, so a
// number stands for the object made last under it.
struct Toplevel {
  std::string title;
  std::string app_id;
  bool shown = false;
};

std::vector<Toplevel> Toplevels(const std::string& log) {
  static const std::regex get_xdg_surface(
      R"(-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\))");
  static const std::regex get_toplevel(
      R"(-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\))");
  static const std::regex set_title(R"re(-> xdg_toplevel@(\d+)\.set_title\("(.*)"\))re");
  static const std::regex set_app_id(R"re(-> xdg_toplevel@(\d+)\.set_app_id\("(.*)"\))re");
  static const std::regex enter(R"(\] wl_surface@(\d+)\.enter\(wl_output@\d+\))");
  std::vector<Toplevel> toplevels;
  std::map<std::string, std::string> surface_of_xdg;    // xdg_surface -> wl_surface
  std::map<std::string, std::size_t> toplevel_index;    // xdg_toplevel -> its entry
  std::map<std::string, std::size_t> surface_toplevel;  // wl_surface -> its toplevel's entry
  std::istringstream lines(log);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, get_xdg_surface)) {
      surface_of_xdg[m[1]] = m[2];
    } else if (std::regex_search(line, m, get_toplevel)) {
      toplevels.emplace_back();
      toplevel_index[m[2]] = toplevels.size() - 1;
      surface_toplevel[surface_of_xdg[m[1]]] = toplevels.size() - 1;
    } else if (std::regex_search(line, m, set_title) && toplevel_index.count(m[1])) {
      toplevels[toplevel_index[m[1]]].title = m[2];
    } else if (std::regex_search(line, m, set_app_id) && toplevel_index.count(m[1])) {
      toplevels[toplevel_index[m[1]]].app_id = m[2];
    } else if (std::regex_search(line, m, enter) && surface_toplevel.count(m[1])) {
      toplevels[surface_toplevel[m[1]]].shown = true;
    }
  }
  return toplevels;
}

class MutterWayland : public ShippedProgramTest {};

TEST_F(MutterWayland, AloneTheProgramShowsEveryWindowUnderItsIdAndEndsOnSalir) {
  TemporaryFolder folder("orvando-mutter-wayland");
  AccessibilityBuses buses(folder.path() + "/buses");
  ChildProcess::Options options;
  // No X server: the program must speak Wayland; and on the accessibility bus.
  options.unset_env = {"DISPLAY", "XAUTHORITY", "NO_AT_BRIDGE"};
  options.env = {{"WAYLAND_DEBUG", "client"}};
  options.output_path = folder.path() + "/protocol.log";
  program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  auto log = [&] {
    std::ifstream in(options.output_path);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };

  // Every window the menu opens, then the credits dialog, then Salir.
  std::vector<std::string> titles{std::string(kMainWindow.caption)};
  std::vector<OpenStep> open;
  for (const SectionRow& row : kSections) {
    open.push_back({std::string(row.opened_by), std::string(row.caption)});
  }
  open.push_back({"mnuSugerencias", std::string(kSuggestions.caption)});
  for (const OpenStep& step : open) titles.push_back(step.window);
  titles.emplace_back(kCredits.caption);
  const std::string plan = WalkPlan(kMainWindow.caption, open, kCredits.caption, "mnuExit", true);
  const CommandResult walk = RunCommand({"/usr/bin/python3", ORVANDO_A11Y_WALKER, plan}, 180s);
  EXPECT_TRUE(walk.ok()) << walk.out << walk.err;
  EXPECT_NE(walk.out.find("pressed\tSalir"), std::string::npos) << walk.out;

  int status = -1;
  EXPECT_TRUE(program->WaitExit(10s, &status)) << "Salir did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  const std::string protocol = log();
  std::map<std::string, Toplevel> by_title;
  for (const Toplevel& toplevel : Toplevels(protocol)) {
    EXPECT_EQ(toplevel.app_id, ORVANDO_APP_ID) << toplevel.title;
    if (!toplevel.title.empty()) by_title[toplevel.title] = toplevel;
  }
  for (const std::string& title : titles) {
    ASSERT_TRUE(by_title.count(title)) << "no window titled '" << title << "'";
    EXPECT_TRUE(by_title[title].shown) << "'" << title << "' never reached the screen";
  }
  // Wayland only: the program never asked for an X display.
  EXPECT_EQ(protocol.find("cannot open display"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << "the client read:\n" << walk.out;
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new orvando::testing::MutterSession);
  // The program reaches mutter's session from the machine's network: the port is held by the
  // machine's lock.
  if (!::testing::GTEST_FLAG(list_tests)) orvando::testing::HoldPortLock(ORVANDO_TEST_PORT);
  return RUN_ALL_TESTS();
}
