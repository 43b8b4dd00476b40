// The menu's keys against a page that listens for every key, inside the test process: the page
// is given keys of the person's first (Escape among them, which the page leaves and the engine
// hands back to the window), then the menus are opened and closed by keys, as a person using
// the keyboard does. The test server is the witness of every key the page saw.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "external_links.h"

#include "fault_app.h"
#include "xdo.h"

#ifndef ORVANDO_FAULT_PAGES_DIR
#error "ORVANDO_FAULT_PAGES_DIR names the folder of this suite's own pages"
#endif

namespace orvando::testing {
namespace {

class MenuKeysTest : public FaultPagesTest {
 protected:
  void SetUp() override {
    FaultPagesTest::SetUp();
    // The page asks for a window on every key: nothing is handed to a system's browser.
    SetExternalOpener([this](const std::string& address) { handed.push_back(address); });
  }

  std::string Page(const std::string& name) const { return pages->root() + "/_fixtures/" + name; }
  int Reported(const std::string& what) const {
    return pages->RequestCount("/_fixtures/informe/" + what);
  }
  std::vector<std::string> handed;

  // The keys the page reported since the log was last cleared, for failure messages.
  std::string KeysSeen() const {
    std::string seen;
    for (const std::string& r : pages->Requests()) {
      if (r.find("/cual-") != std::string::npos) seen += " " + r.substr(r.find("/cual-") + 6);
    }
    return seen;
  }
};

// What the person gives the page first: keys it may have, which it hears pressed and released.
struct GivenCase {
  const char* name;
  const char* keys;
};

void PrintTo(const GivenCase& c, std::ostream* out) { *out << c.name; }

class MenusAfterThePagesKeys : public MenuKeysTest,
                               public ::testing::WithParamInterface<GivenCase> {};

// The menus by keys: the bar opened with F10 and closed with Escape, walked and closed; the
// drop-down opened with its mnemonic, walked and closed. One Escape closes the drop-down and
// the bar with it; a second one would be the page's again.
struct MenuKey {
  const char* keys;
  bool to_window;  // typed at the window (activating it first), or at the menu holding the keys
};
constexpr MenuKey kMenuWalk[] = {
    {"F10", true},     {"Escape", false}, {"F10", true},     {"Right", false},
    {"Left", false},   {"Escape", false}, {"alt+o", true},   {"Down", false},
    {"Escape", false}, {"alt+o", true},   {"Escape", false},
};

TEST_P(MenusAfterThePagesKeys, NoKeyTheMenuTakesReachesThePage) {
  const GivenCase& c = GetParam();
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "teclas.html", [&] { LoadInPane(main.pane(), Page("teclas.html")); });
  gtk_widget_grab_focus(GTK_WIDGET(main.pane()->view()));
  PumpFor(300ms);

  // The page's own keys, pressed and released, each heard by the page.
  KeyTo(XidOf(main), c.keys);
  const int given = static_cast<int>(std::count(c.keys, c.keys + strlen(c.keys), ' ')) + 1;
  ASSERT_TRUE(PumpUntil(
      [&] { return Reported("tecla-keydown") >= given && Reported("tecla-keyup") >= given; }, 10s))
      << "the page did not hear its keys:" << KeysSeen();
  // The engine hands the keys the page left back to the window once it has answered.
  PumpFor(1s);
  pages->ClearLog();
  handed.clear();

  for (const MenuKey& k : kMenuWalk) {
    SCOPED_TRACE(k.keys);
    if (k.to_window) {
      KeyTo(XidOf(main), k.keys);
    } else {
      TypeKeys(k.keys);
    }
    PumpFor(200ms);
  }
  PumpFor(1s);
  EXPECT_EQ(Reported("tecla-keydown") + Reported("tecla-keyup"), 0)
      << "the page was given the menu's keys:" << KeysSeen();
  EXPECT_EQ(Reported("activacion"), 0) << "the page took a menu key for the person's leave";
  EXPECT_EQ(Reported("portapapeles"), 0) << "the page wrote the clipboard";
  EXPECT_EQ(handed, std::vector<std::string>{}) << "the page handed windows on";
  EXPECT_EQ(main.pane()->Uri(), Page("teclas.html"));

  // The page's keys are still the page's.
  KeyTo(XidOf(main), "Escape");
  EXPECT_TRUE(PumpUntil([&] { return Reported("cual-keyup-Escape") == 1; }, 10s))
      << "the page no longer hears its own keys:" << KeysSeen();
}

INSTANTIATE_TEST_SUITE_P(Faults, MenusAfterThePagesKeys,
                         ::testing::Values(GivenCase{"Escape", "Escape"},
                                           GivenCase{"EscapeTwice", "Escape Escape"},
                                           GivenCase{"LettersAndEscape", "h Escape o"},
                                           GivenCase{"ArrowsAndEscape", "Right Down Escape Left"}),
                         [](const ::testing::TestParamInfo<GivenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
