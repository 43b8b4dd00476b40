// Opens the seven section windows and the suggestions window of the real program on a
// virtual display, one table row at a time, against the sample site served by the test.
#include <gdkmm/window.h>
#include <webkit2/webkit2.h>

#include "app_fixture.h"
#include "process_tools.h"
#include "section_window.h"
#include "suggestions_window.h"
#include "units.h"
#include "visualizer.h"
#include "xdo.h"

namespace orvando {
// Names a catalogue row in test output.
void PrintTo(const SectionRow& row, std::ostream* out) { *out << row.window; }
}  // namespace orvando

namespace orvando::testing {
namespace {

class SectionWindows : public AppTest, public ::testing::WithParamInterface<SectionRow> {
 protected:
  const SectionRow& row() const { return GetParam(); }
  std::string start() const { return std::string(row().start_path); }
  SectionWindow* section() { return Window<SectionWindow>(std::string(row().window)); }

  // Opens the window through its main-menu command.
  SectionWindow* Open() {
    Visualizer* main = Window<Visualizer>("Visualizer");
    for (const MenuRow& item : kMainMenu) {
      if (item.name == row().opened_by) (main->*item.handler)();
    }
    return section();
  }

  // Chooses one of the window's own menu items by its caption, with the pointer.
  void Choose(const std::string& caption) {
    for (Gtk::Widget* child : section()->menu_bar().get_children()) {
      auto* item = dynamic_cast<Gtk::MenuItem*>(child);
      if (item && item->get_label() == caption) return Click(*item);
    }
    FAIL() << "no item " << caption;
  }

  // The engine moves its history's current entry a moment after the page is shown; a person
  // is never quicker than that.
  static bool HistorySettled(WebKitPane* pane) {
    return PumpUntil(
        [&] {
          WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(pane->view());
          WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list);
          return current && pane->Uri() == webkit_back_forward_list_item_get_uri(current);
        },
        5s);
  }

  // The next page of the section, as its start page's first link names it.
  std::string NextPage() {
    std::string uri;
    ClickElement(section()->pane(), "#siguiente");
    PumpUntil(
        [&] {
          uri = UriOf(section()->pane());
          return uri != server->root() + start() && section()->pane()->ReadyState() == 4;
        },
        10s);
    EXPECT_TRUE(HistorySettled(section()->pane()));
    return uri.substr(server->root().size());
  }
};

TEST_P(SectionWindows, OpensHiddenAndIsShownOnceItsStartPageIsComplete) {
  Started();
  server->Hold(start());
  bool checked = false;
  When([&] { return server->Waiting(start()) > 0; },
       [&] {
         ASSERT_NE(section(), nullptr);
         EXPECT_FALSE(section()->get_visible());
         checked = true;
         Soon([&] { server->Release(start()); }, 200ms);
       });
  SectionWindow* window = Open();
  ASSERT_TRUE(checked);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->get_visible());
  EXPECT_EQ(UriOf(window->pane()), server->root() + start());
  EXPECT_EQ(window->get_title(), std::string(row().caption));
  EXPECT_EQ(window->get_resizable(), row().border == Border::Sizable);
  // Its four commands, in order.
  std::vector<std::string> items;
  for (Gtk::Widget* child : window->menu_bar().get_children()) {
    items.push_back(dynamic_cast<Gtk::MenuItem*>(child)->get_label());
  }
  EXPECT_EQ(items,
            (std::vector<std::string>{"Inicio", "<-", "->", std::string(row().reload_caption)}));
}

TEST_P(SectionWindows, ThePaneIsTheOuterSizeLess13PixelsEachWay) {
  Started();
  SectionWindow* window = Open();
  unsigned long id = XidOf(*window);
  auto fits = [&] {
    const Geometry frame = FrameGeometry(id);
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(window->pane()->view()), &at);
    return at.width == frame.width - 13 && at.height == frame.height - 13;
  };
  auto pane_size = [&] {
    GtkWidget* view = GTK_WIDGET(window->pane()->view());
    GtkAllocation at;
    gtk_widget_get_allocation(view, &at);
    int asked_width = 0;
    int asked_height = 0;
    gtk_widget_get_size_request(view, &asked_width, &asked_height);
    Gdk::Rectangle frame;
    if (window->get_window()) window->get_window()->get_frame_extents(frame);
    return std::to_string(at.width) + "x" + std::to_string(at.height) + " at " +
           std::to_string(at.x) + "," + std::to_string(at.y) + ", asked for " +
           std::to_string(asked_width) + "x" + std::to_string(asked_height) +
           "; the toolkit's frame " + std::to_string(frame.get_width()) + "x" +
           std::to_string(frame.get_height()) +
           (gtk_widget_get_mapped(view) ? ", mapped" : ", unmapped");
  };
  // On a loaded machine the window's first events reach it seconds after it was shown (1.7 s
  // with eight of these cases at once, over 5 s in a full run).
  ASSERT_TRUE(PumpUntil(fits, 30s)) << FrameGeometry(id) << " pane " << pane_size();
  // The client area the window was shown with, below its menu bar.
  const Geometry client = WindowGeometry(id);
  EXPECT_EQ(client.width, TwipsToPixels(row().client_width));
  EXPECT_EQ(client.height,
            TwipsToPixels(row().client_height) + window->menu_bar().get_allocated_height());
  if (row().placement == Placement::Corner) {
    EXPECT_EQ(FrameGeometry(id).x, 0);
    EXPECT_EQ(FrameGeometry(id).y, 0);
  }
  // A change of size fits the pane again; the fixed window refuses it.
  const Geometry before = FrameGeometry(id);
  window->resize(client.width + 60, client.height + 40);
  PumpFor(500ms);
  if (row().border == Border::Sizable) {
    EXPECT_TRUE(PumpUntil([&] { return FrameGeometry(id).width == before.width + 60; }, 5s));
    EXPECT_TRUE(PumpUntil(fits, 30s)) << FrameGeometry(id) << " pane " << pane_size();
  } else {
    EXPECT_EQ(FrameGeometry(id).width, before.width);
    EXPECT_EQ(FrameGeometry(id).height, before.height);
    EXPECT_TRUE(fits());
  }
}

TEST_P(SectionWindows, ShowingItAgainBringsTheSameWindowWithoutALoad) {
  Started();
  SectionWindow* first = Open();
  ASSERT_NE(first, nullptr);
  const std::string next = NextPage();
  server->ClearLog();
  EXPECT_EQ(Open(), first);
  PumpFor(300ms);
  EXPECT_EQ(server->RequestCount(start()), 0);
  EXPECT_EQ(UriOf(first->pane()), server->root() + next);
  EXPECT_EQ(SearchWindowsByName(std::string(row().caption)).size(), 1u);
}

TEST_P(SectionWindows, BackForwardReloadAndHome) {
  Started();
  SectionWindow* window = Open();
  // Back with nothing before the start page: nothing happens and nothing is said.
  Choose("<-");
  PumpFor(300ms);
  EXPECT_EQ(UriOf(window->pane()), server->root() + start());
  EXPECT_TRUE(reports.empty());
  const std::string next = NextPage();
  ASSERT_NE(next, start());
  Choose("<-");
  ASSERT_TRUE(Shows(window->pane(), start())) << UriOf(window->pane()) << " after " << next;
  ASSERT_TRUE(HistorySettled(window->pane()));
  Choose("->");
  ASSERT_TRUE(Shows(window->pane(), next)) << UriOf(window->pane());
  ASSERT_TRUE(HistorySettled(window->pane()));
  // Forward at the end of the history: nothing.
  Choose("->");
  PumpFor(300ms);
  EXPECT_EQ(UriOf(window->pane()), server->root() + next);
  // Reload asks again for the page shown, not for the start page.
  server->ClearLog();
  Choose(std::string(row().reload_caption));
  ASSERT_TRUE(PumpUntil([&] { return server->RequestCount(next) > 0; }, 5s));
  ASSERT_TRUE(Shows(window->pane(), next));
  EXPECT_EQ(server->RequestCount(start()), 0);
  // Inicio loads the start page again and returns when it is complete.
  window->mnuHome_Click();
  EXPECT_EQ(UriOf(window->pane()), server->root() + start());
  EXPECT_EQ(window->pane()->ReadyState(), READYSTATE_COMPLETE);
  EXPECT_TRUE(reports.empty());
}

TEST_P(SectionWindows, ClosedAndOpenedAgainItStartsAfreshWithAnEmptyHistory) {
  Started();
  SectionWindow* window = Open();
  NextPage();
  window->close();
  PumpFor(100ms);
  EXPECT_EQ(section(), nullptr);
  EXPECT_TRUE(SearchWindowsByName(std::string(row().caption)).empty());
  server->ClearLog();
  window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(server->RequestCount(start()), 1);
  EXPECT_EQ(UriOf(window->pane()), server->root() + start());
  EXPECT_FALSE(webkit_web_view_can_go_back(window->pane()->view()));
  Choose("<-");
  PumpFor(300ms);
  EXPECT_EQ(UriOf(window->pane()), server->root() + start());
}

TEST_P(SectionWindows, ClosedDuringItsInicioWaitItStaysClosed) {
  Started();
  SectionWindow* window = Open();
  server->Hold(start());
  When([&] { return server->Waiting(start()) > 0; }, [&] { window->close(); });
  window->mnuHome_Click();  // returns once the window is gone
  PumpFor(100ms);
  EXPECT_EQ(section(), nullptr);
  EXPECT_TRUE(SearchWindowsByName(std::string(row().caption)).empty());
  EXPECT_FALSE(app->ended());
  // The program goes on: the main window's commands work.
  Window<Visualizer>("Visualizer")->mnuTv_Click();
  EXPECT_EQ(UriOf(Window<Visualizer>("Visualizer")->pane()), server->root() + kTv);
  server->Release(start());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SectionWindows, ::testing::ValuesIn(kSections),
                         [](const auto& info) { return std::string(info.param.window); });

class Suggestions : public AppTest {};

TEST_F(Suggestions, AFixedWindowInTheCornerShownWithItsPageComplete) {
  Started();
  server->Hold(kSuggestions.path.data());
  bool hidden_while_loading = false;
  When([&] { return server->Waiting(std::string(kSuggestions.path)) > 0; },
       [&] {
         auto* w = Window<frmSugerencias>("frmSugerencias");
         hidden_while_loading = w && !w->get_visible();
         server->Release(std::string(kSuggestions.path));
       });
  Window<Visualizer>("Visualizer")->mnuSugerencias_Click();
  EXPECT_TRUE(hidden_while_loading);
  auto* window = Window<frmSugerencias>("frmSugerencias");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->get_title(), "Sugerencias");
  EXPECT_FALSE(window->get_resizable());
  EXPECT_EQ(UriOf(window->pane()), server->root() + std::string(kSuggestions.path));
  const unsigned long id = XidOf(*window);
  ASSERT_TRUE(PumpUntil([&] { return FrameGeometry(id).x == 0 && FrameGeometry(id).y == 0; }, 3s));
  EXPECT_EQ(WindowGeometry(id).width, 434);
  EXPECT_EQ(WindowGeometry(id).height, 560);
  // The pane overhangs the client area; the window cuts off its lower part.
  GtkAllocation at;
  gtk_widget_get_allocation(GTK_WIDGET(window->pane()->view()), &at);
  EXPECT_EQ(at.width, 437);
  EXPECT_EQ(at.height, 649);
  // Shown again while open: the same window, no second load.
  server->ClearLog();
  Window<Visualizer>("Visualizer")->mnuSugerencias_Click();
  EXPECT_EQ(Window<frmSugerencias>("frmSugerencias"), window);
  PumpFor(200ms);
  EXPECT_EQ(server->RequestCount(std::string(kSuggestions.path)), 0);
  // Closed and shown again: built afresh and loaded again.
  window->close();
  PumpFor(100ms);
  Window<Visualizer>("Visualizer")->mnuSugerencias_Click();
  EXPECT_EQ(server->RequestCount(std::string(kSuggestions.path)), 1);
}

// The windows with a fixed frame, and the main-menu item that shows each.
struct FixedWindow {
  std::string window;
  std::string caption;
  std::string opened_by;
};
void PrintTo(const FixedWindow& w, std::ostream* out) { *out << w.window; }

std::vector<FixedWindow> FixedFrameRows() {
  std::vector<FixedWindow> rows{
      {"frmSugerencias", std::string(kSuggestions.caption), "mnuSugerencias"}};
  for (const SectionRow& row : kSections) {
    if (row.border == Border::FixedSingle) {
      rows.push_back(
          {std::string(row.window), std::string(row.caption), std::string(row.opened_by)});
    }
  }
  return rows;
}

class FixedWindows : public AppTest, public ::testing::WithParamInterface<FixedWindow> {
 protected:
  Form* Open() {
    auto* main = Window<Visualizer>("Visualizer");
    for (const MenuRow& item : kMainMenu) {
      if (item.name == GetParam().opened_by) (main->*item.handler)();
    }
    return Window<Form>(GetParam().window);
  }

  static std::string MapState(unsigned long id) {
    const CommandResult info = RunCommand({"xwininfo", "-id", std::to_string(id)});
    const auto at = info.out.find("Map State: ");
    return at == std::string::npos ? info.out + info.err
                                   : info.out.substr(at + 11, info.out.find('\n', at) - at - 11);
  }

  // The actions the window manager offers on the window's frame.
  static std::string AllowedActions(unsigned long id) {
    return RunCommand({"xprop", "-id", std::to_string(id), "_NET_WM_ALLOWED_ACTIONS"}).out;
  }
};

TEST_P(FixedWindows, IsNeverLeftMinimisedAndOffersNoMaximise) {
  Started();
  Form* window = Open();
  ASSERT_NE(window, nullptr);
  const unsigned long id = XidOf(*window);
  ASSERT_TRUE(PumpUntil(
      [&] { return AllowedActions(id).find("_NET_WM_ACTION_CLOSE") != std::string::npos; }, 5s))
      << AllowedActions(id);
  const std::string actions = AllowedActions(id);
  EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
  EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
  // Whatever the frame offers, a request to iconify leaves the window on the screen.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE("request " + std::to_string(attempt + 1));
    const CommandResult minimise = RunCommand({"xdotool", "windowminimize", std::to_string(id)});
    ASSERT_TRUE(minimise.ok()) << minimise.err;
    PumpFor(2s);
    EXPECT_EQ(MapState(id), "IsViewable");
    EXPECT_EQ(SearchWindowsByName(GetParam().caption).size(), 1u);
  }
  EXPECT_TRUE(reports.empty());
}

INSTANTIATE_TEST_SUITE_P(FixedFrames, FixedWindows, ::testing::ValuesIn(FixedFrameRows()),
                         [](const auto& info) { return info.param.window; });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
