// Where a page may take its pane and the person, inside the test process: new windows, which
// go to the system's browser at most once a click, other schemes and what is dropped on a pane,
// which never show; the suite's own server is the witness of what the pages reached.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "external_links.h"
#include "folders.h"
#include "page_policy_fixture.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// New windows: at most one address a click for the system's browser.

TEST_F(PagePolicyTest, OneClickHandsAtMostOneAddressToTheSystemsBrowser) {
  std::vector<std::string> handed;
  SetExternalOpener([&](const std::string& address) { handed.push_back(address); });
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "cuarenta-ventanas.html",
                [&] { LoadInPane(main.pane(), Page("cuarenta-ventanas.html")); });
  for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
    ClickElement(main.pane(), "#abrir");
    EXPECT_TRUE(PumpUntil([&] { return handed.size() >= clicks; }, 5s)) << "nothing handed on";
    PumpFor(1s);
    EXPECT_EQ(handed.size(), clicks) << "one click handed on " << handed.size() << " addresses";
  }
  EXPECT_EQ(handed.front(), "http://otro-sitio.example/0");
  EXPECT_EQ(main.pane()->Uri(), Page("cuarenta-ventanas.html"));
}

// ---------------------------------------------------------------------------------------------
// Nothing but the site's web addresses in a pane.

TEST_F(PagePolicyTest, APageCannotShowItsOwnSourceOrAnyOtherScheme) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "ver-codigo.html", [&] { LoadInPane(main.pane(), Page("ver-codigo.html")); });
  EXPECT_TRUE(PumpUntil([&] { return Reported("sigue") == 1; }, 10s)) << "the page was replaced";
  EXPECT_EQ(main.pane()->Uri(), Page("ver-codigo.html"));
}

// What a file manager would drop on a pane.
struct DropCase {
  const char* name;
  // The address dropped, given the case's folder and the witness's address.
  std::function<std::string(const fs::path& folder, const std::string& witness)> uri;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

// Every address the view asked to go to (its decisions on navigations and new windows), seen
// before any handler of the program's could settle the decision.
struct AskedAddresses {
  WebKitWebView* view;
  std::vector<std::string> addresses;
};

gboolean RecordAskedAddress(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto* asked = static_cast<AskedAddresses*>(data);
  if (g_value_get_object(&values[0]) != asked->view) return TRUE;
  const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    asked->addresses.emplace_back(
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  return TRUE;
}

class Dropped : public PagePolicyTest, public ::testing::WithParamInterface<DropCase> {
 protected:
  void SetUp() override {
    PagePolicyTest::SetUp();
    // In the cache folder, which the engine's sandbox lets the web process read (most other
    // folders it does not, and a file there would not show even without the rule).
    const char* cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr);
    drop_folder = std::make_unique<TemporaryFolder>("orvando-drop", cache);
    folder = drop_folder->path();
  }
  void TearDown() override {
    // Gone before the check that nothing was written under the home.
    drop_folder.reset();
    PagePolicyTest::TearDown();
  }

  // Drags from a small window of the test's, which offers the address as a file manager
  // does, onto the widget, with the pointer through the X server. A drag that did not begin
  // (the pointer's first moves can reach the window before it takes them) is made again.
  void DragOnto(Gtk::Widget& target, const std::string& uri) {
    Gtk::Window source;
    source.set_title("Origen del arrastre");
    source.set_default_size(120, 80);
    source.move(900, 700);
    Gtk::Label label("arrastrar");
    source.add(label);
    source.drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK,
                           Gdk::ACTION_COPY | Gdk::ACTION_LINK);
    source.signal_drag_data_get().connect([uri](const Glib::RefPtr<Gdk::DragContext>&,
                                                Gtk::SelectionData& data, guint,
                                                guint) { data.set_uris({uri}); });
    bool begun = false;
    bool ended = false;
    source.signal_drag_begin().connect(
        [&](const Glib::RefPtr<Gdk::DragContext>&) { begun = true; });
    source.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext>&) { ended = true; });
    source.show_all();
    ASSERT_TRUE(WaitForWindow("Origen del arrastre", 5s));
    PumpFor(500ms);
    auto xdotool = [](std::vector<std::string> args, std::chrono::milliseconds pump) {
      args.insert(args.begin(), "xdotool");
      RunCommand(args);
      PumpFor(pump);
    };
    for (int attempt = 0; attempt < 3 && !begun; ++attempt) {
      const auto [sx, sy] = ScreenCentre(source);
      const auto [tx, ty] = ScreenCentre(target);
      xdotool({"mousemove", std::to_string(sx), std::to_string(sy)}, 300ms);
      xdotool({"mousedown", "1"}, 200ms);
      for (int step = 1; step <= 20; ++step) {
        xdotool({"mousemove", std::to_string(sx + (tx - sx) * step / 20),
                 std::to_string(sy + (ty - sy) * step / 20)},
                50ms);
      }
      // Over the pane for a while, moving a little, as a hand does: the engine answers each
      // move from its web process, and takes a drop only once it has answered.
      for (int wiggle = 1; wiggle <= 8; ++wiggle) {
        xdotool({"mousemove", std::to_string(tx + wiggle % 4), std::to_string(ty + wiggle % 3)},
                200ms);
      }
      xdotool({"mouseup", "1"}, 200ms);
    }
    ASSERT_TRUE(begun) << "the drag never began";
    EXPECT_TRUE(PumpUntil([&] { return ended; }, 5s)) << "the drag did not end";
    PumpFor(2s);
  }

  std::unique_ptr<TemporaryFolder> drop_folder;
  std::string folder;
};

TEST_P(Dropped, NothingDroppedOnAPaneShowsOrRuns) {
  const DropCase& c = GetParam();
  Visualizer& main = StartedMain();
  const std::string witness = pages->root() + "/_fixtures/informe/soltado";
  const std::string uri = c.uri(folder, witness);
  const std::string before = main.pane()->Uri();
  // The pane refuses the drop itself, and nothing dropped becomes a navigation: the rule on
  // schemes would stop a file's address as well, and must not be what stops it.
  AskedAddresses asked{main.pane()->view(), {}};
  const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(decide, 0, RecordAskedAddress, &asked, nullptr);
  DragOnto(*Glib::wrap(GTK_WIDGET(main.pane()->view())), uri);
  g_signal_remove_emission_hook(decide, hook);
  EXPECT_EQ(asked.addresses, std::vector<std::string>{}) << "the drop of " << uri << " was taken";
  EXPECT_EQ(main.pane()->Uri(), before) << "the pane showed " << main.pane()->Uri();
  EXPECT_EQ(Reported("soltado"), 0) << "the dropped page's script ran";
  ExpectSight(main.pane(), before, Sight::kThePage);
}

std::string LocalPage(const fs::path& folder, const std::string& witness) {
  const fs::path page = folder / "local.html";
  std::ofstream(page) << "<!DOCTYPE html><title>Archivo local</title><script>fetch('" << witness
                      << "')</script>";
  return "file://" + page.string();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Dropped,
    ::testing::Values(DropCase{"LocalPageWithScript", LocalPage},
                      DropCase{"Folder",
                               [](const fs::path& folder, const std::string&) {
                                 return "file://" + folder.string() + "/";
                               }},
                      DropCase{"SystemFile",
                               [](const fs::path&, const std::string&) {
                                 return std::string("file:///etc/passwd");
                               }},
                      DropCase{"WebAddress", [](const fs::path&,
                                                const std::string& witness) { return witness; }}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
