// Opens windows of the real program on a virtual display against a site of one page, put at
// every start path, that tells a server of the test's own which viewport it is laid out at
// while it is parsed and at its load event: the window is still hidden then, and the page
// must see its pane's design size. The page is taller than every pane, so it scrolls.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "folders.h"
#include "section_catalogue.h"
#include "suggestions_window.h"
#include "visualizer.h"

#ifndef ORVANDO_GUI_PAGES_DIR
#error "ORVANDO_GUI_PAGES_DIR names the folder of this test's pages"
#endif

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;

// A site whose every start page is the measuring page.
class MeasuringSite {
 public:
  MeasuringSite() : root_(folder_.path()) {
    std::vector<std::string_view> paths{kMainWindow.start_path, kTvPath, kRadioPath,
                                        kSuggestions.path};
    for (const SectionRow& row : kSections) paths.push_back(row.start_path);
    for (std::string_view path : paths) {
      const fs::path file = root_ / fs::path(path).relative_path();
      fs::create_directories(file.parent_path());
      fs::copy_file(fs::path(ORVANDO_GUI_PAGES_DIR) / "medida.html", file,
                    fs::copy_options::overwrite_existing);
    }
  }
  std::string root() const { return root_.string(); }

 private:
  TemporaryFolder folder_{"orvando-medida"};
  fs::path root_;
};

struct SizeCase {
  const char* window;
  // Empty for the main window, which the program opens at its start.
  std::string_view opened_by;
  std::string_view start_path;
  int width, height;  // the pane's design size in pixels at 96 dpi
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.window; }

class HiddenPaneSize : public AppTest, public ::testing::WithParamInterface<SizeCase> {
 protected:
  void SetUp() override { server = std::make_unique<SiteServer>(site_.root(), ""); }

  // The report the page made at the moment named, for the start page; empty until it came.
  std::string Report(const std::string& moment) const {
    const std::string prefix = "/_informe/" + moment + "/";
    for (const std::string& request : server->Requests()) {
      if (request.starts_with(prefix) && request.ends_with(GetParam().start_path)) {
        return request.substr(prefix.size(),
                              request.size() - prefix.size() - GetParam().start_path.size());
      }
    }
    return "";
  }

  MeasuringSite site_;
};

TEST_P(HiddenPaneSize, ThePageSeesItsPanesDesignSizeWhileItsWindowIsHidden) {
  const SizeCase& c = GetParam();
  Application& a = MakeApp();
  ASSERT_TRUE(a.Start());
  if (!c.opened_by.empty()) {
    auto* main = Window<Visualizer>("Visualizer");
    ASSERT_NE(main, nullptr);
    for (const MenuRow& item : kMainMenu) {
      if (item.name == c.opened_by) (main->*item.handler)();
    }
  }
  auto* form = Window<PageForm>(c.window);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->get_visible());
  ASSERT_EQ(form->pane()->ReadyState(), READYSTATE_COMPLETE);

  // The load event's own report may reach the server a moment after the page is complete.
  PumpUntil([&] { return !Report("carga").empty(); }, 5s);
  const std::string expected = std::to_string(c.width) + "x" + std::to_string(c.height) + "/hidden";
  EXPECT_EQ(Report("lectura"), expected) << "as the page was parsed";
  EXPECT_EQ(Report("carga"), expected) << "at the page's load event";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HiddenPaneSize,
    ::testing::Values(
        // 6915 by 9705 twips; the window clips what overhangs its client area.
        SizeCase{"Visualizer", "", kMainWindow.start_path, 461, 647},
        // 17115 by 11655 twips, far larger than the window it opens in.
        SizeCase{"frmCalendario", "mnuCalendario", "/forex/Plimsa/calendario.html", 1141, 777},
        // 6555 by 9735 twips, in the one section window with a fixed frame.
        SizeCase{"frmConcursos", "mnuConcursos", "/forex/Plimsa/Concursos.html", 437, 649}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.window); });

// What a script evaluates to in the pane's page, as text; empty when it does not answer.
std::string Evaluate(WebKitPane* pane, const std::string& script) {
  return ScriptResult(pane, script).value_or("");
}

using PaneScrollbars = HiddenPaneSize;

// Overlay scrollbars are shown after every load of a page that scrolls and then faded out,
// each step of the fade drawn in software by the program and its web process: seconds of
// work after each load. Scrollbars that take their own room in the page stay put instead.
TEST_P(PaneScrollbars, APageThatScrollsHasAScrollbarThatTakesItsOwnRoom) {
  const SizeCase& c = GetParam();
  Application& a = MakeApp();
  ASSERT_TRUE(a.Start());
  if (!c.opened_by.empty()) {
    auto* main = Window<Visualizer>("Visualizer");
    for (const MenuRow& item : kMainMenu) {
      if (item.name == c.opened_by) (main->*item.handler)();
    }
  }
  auto* form = Window<PageForm>(c.window);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(Evaluate(form->pane(), "String(document.documentElement.scrollHeight > innerHeight)"),
            "true")
      << "the page does not scroll";
  const std::string room =
      Evaluate(form->pane(), "String(innerWidth - document.documentElement.clientWidth)");
  EXPECT_NE(room, "0") << "the scrollbar is an overlay one";
  EXPECT_NE(room, "");
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PaneScrollbars,
    ::testing::Values(SizeCase{"Visualizer", "", kMainWindow.start_path, 461, 647},
                      SizeCase{"frmCalendario", "mnuCalendario", "/forex/Plimsa/calendario.html",
                               1141, 777}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.window); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
