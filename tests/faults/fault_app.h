#pragma once

// The program's own objects inside the test process, as in the GUI tests, with what every
// fault case needs on top: a bound on every command that may wait, what a pane shows (page,
// title, the failure the engine reported), and the checks each case ends with: the pages ran
// confined, no web process outlives the program, nothing was written under the home.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "fault_support.h"
#include "section_window.h"
#include "site_server.h"
#include "visualizer.h"

namespace orvando::testing {

// The windows with a page that the main menu opens, with the command that opens each one.
struct PageWindow {
  const char* slot;
  const char* caption;
  void (Visualizer::*open)();
  std::string_view start_path;
};
const std::vector<PageWindow>& PageWindows();

// What a person sees in a pane once its wait has ended.
enum class Sight {
  kThePage,       // the page asked for, as the site serves it
  kServerError,   // the site's own error page for the status
  kOwnErrorPage,  // the program's own Spanish page telling why the page could not be had
  kNothing,       // an empty pane: the wait ended by its bound before anything arrived
  kCutShort,      // what arrived before the site cut the page off: the program's own page, or
                  // the page's beginning when its document had been shown by then
};
const char* Describe(Sight sight);

// Checks, pumping for a few seconds while the engine puts up an error page, that the pane
// shows what a person expects after asking for address.
void ExpectSight(WebKitPane* pane, const std::string& address, Sight sight, int status = 0);

// The text of the page in the pane, or nothing when the page does not answer in time.
std::optional<std::string> PageText(WebKitPane* pane, std::chrono::milliseconds timeout = 5s);
std::string Title(WebKitPane* pane);
// The message of the last load failure the engine reported for the pane since the last call
// of ForgetLoadFailure, empty when there was none.
std::string LoadFailure(WebKitPane* pane);
void ForgetLoadFailure(WebKitPane* pane);
// Whether the title is that of one of the program's own pages.
bool IsOwnPageTitle(const std::string& title);
// The title the site's own file for path carries.
std::string SiteTitle(std::string_view path);

// Counts, while it lives, what happens to a pane's view: how often its web process ended and
// how many pages it committed.
class ViewEvents {
 public:
  explicit ViewEvents(WebKitPane* pane);
  ~ViewEvents();
  ViewEvents(const ViewEvents&) = delete;
  ViewEvents& operator=(const ViewEvents&) = delete;

  const int& terminations() const { return terminations_; }
  int commits() const { return commits_; }

 private:
  WebKitWebView* view_;
  unsigned long terminated_ = 0;
  unsigned long load_changed_ = 0;
  int terminations_ = 0;
  int commits_ = 0;
};

class FaultAppTest : public AppTest {
 protected:
  static void SetUpTestSuite();
  void TearDown() override;

  // Runs a command that may wait on the program's loads. When it has not returned after
  // limit, the case fails and the program is ended, which makes every wait return.
  bool ReturnsWithin(std::chrono::milliseconds limit, const std::string& what,
                     const std::function<void()>& command);

  // Runs fn from the event loop as soon as condition holds, at most once; disconnecting the
  // returned connection cancels it, and the end of the case does too.
  sigc::connection Once(std::function<bool()> condition, std::function<void()> fn);

  // Opens the credits dialog from the main menu, closes it as the window manager's close box
  // would once it shows, and checks that the menu command returned.
  void OpenAndCloseCredits(Visualizer& main);

  // Opens a section window from the main menu and gives it; the command must return within
  // limit.
  SectionWindow* OpenSection(Visualizer& main, const PageWindow& window,
                             std::chrono::milliseconds limit = 20s);

  // Navigates the pane and waits with the program's own page loader, as a menu command does.
  void LoadInPane(WebKitPane* pane, const std::string& address,
                  std::chrono::milliseconds bound = kLoadBound);

  SeededCase seeded;

 private:
  std::vector<sigc::connection> watchers_;
};

// Cases whose hostile pages come from a server of their own, beside the sample site's; the
// system's browser is whatever the case hands addresses to, and nothing after it.
class FaultPagesTest : public FaultAppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program on its home page and gives its main window.
  Visualizer& StartedMain();

  std::unique_ptr<SiteServer> pages;
};

}  // namespace orvando::testing
