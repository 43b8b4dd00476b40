// Shows each fixed window of the program's own objects, inside this process, on the X display
// of GNOME's compositor: mutter keeps a place a program asks for, places the others itself
// and decorates every window, so what a person on that desktop gets can be checked, as the
// window manager of the virtual display cannot show it.
#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "desktop_support.h"
#include "main_menu.h"
#include "section_catalogue.h"
#include "visualizer.h"
#include "xdo.h"

// Xlib's macros clash with names in the headers above; it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace orvando::testing {
namespace {

// One window of fixed place: the main window, the suggestions window and the seven section
// windows, each as its definition places it.
struct FixedWindow {
  std::string window;     // the instance's name
  std::string opened_by;  // the main-menu item that shows it; empty for the main window
  Placement placement;
  bool fitted;  // a section window, whose pane follows the fitting rule
};

void PrintTo(const FixedWindow& c, std::ostream* out) { *out << c.window; }

std::vector<FixedWindow> FixedWindows() {
  std::vector<FixedWindow> rows{{"Visualizer", "", Placement::Corner, false},
                                {"frmSugerencias", "mnuSugerencias", Placement::Corner, false}};
  for (const SectionRow& row : kSections) {
    rows.push_back({std::string(row.window), std::string(row.opened_by), row.placement, true});
  }
  return rows;
}

// Whether the window's size hints name a position, the program's or the user's.
bool AsksForAPlace(unsigned long id) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(display, id, &hints, &supplied)) return false;
  return (hints.flags & (USPosition | PPosition)) != 0;
}

bool Overlap(const Geometry& a, const Geometry& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class MutterPlaces : public AppTest, public ::testing::WithParamInterface<FixedWindow> {
 protected:
  static void SetUpTestSuite() {
    // The program's own choice of backend: X11 first, where there is an X display.
    gdk_set_allowed_backends("x11,wayland");
    InitToolkit();
  }

  // Shows the window through its main-menu command.
  PageForm* Open(const FixedWindow& c) {
    auto* main = Window<Visualizer>("Visualizer");
    for (const MenuRow& item : kMainMenu) {
      if (item.name == c.opened_by) (main->*item.handler)();
    }
    return Window<PageForm>(c.window);
  }

  // The outer rectangle, once mutter has framed the window: its title bar above the client
  // area.
  Geometry Framed(unsigned long id) {
    PumpUntil([&] { return FrameGeometry(id).height > WindowGeometry(id).height; }, 30s);
    return FrameGeometry(id);
  }
};

TEST_P(MutterPlaces, EachFixedWindowIsWhereItsDefinitionPutsIt) {
  const FixedWindow& c = GetParam();
  Started();
  ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  const Geometry main_frame = Framed(XidOf(*main));
  PageForm* window = c.opened_by.empty() ? main : Open(c);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->get_visible());
  const unsigned long id = XidOf(*window);
  const Geometry frame = Framed(id);
  ASSERT_GT(frame.height, WindowGeometry(id).height) << "never framed: " << frame;
  std::cout << c.window << ": frame " << frame << ", client " << WindowGeometry(id) << "\n";

  if (c.placement == Placement::Corner) {
    // The outer corner at the screen's corner, the title bar inside the screen.
    EXPECT_TRUE(PumpUntil(
        [&] {
          const Geometry now = FrameGeometry(id);
          return now.x == 0 && now.y == 0;
        },
        5s))
        << FrameGeometry(id);
    EXPECT_EQ(WindowGeometry(id).y, FrameGeometry(id).height - WindowGeometry(id).height);
  } else {
    // Where mutter puts a new window: the program asks for no place, and mutter finds one
    // beside the main window, on the screen.
    EXPECT_FALSE(AsksForAPlace(id));
    EXPECT_FALSE(Overlap(frame, main_frame)) << frame << " over the main window " << main_frame;
    EXPECT_GE(frame.x, 0);
    EXPECT_GE(frame.y, 0);
  }

  if (c.fitted) {
    // The fitting rule: the pane is the window's outer size, mutter's frame included, less
    // 195 twips (13 pixels) each way.
    GtkWidget* view = GTK_WIDGET(window->pane()->view());
    auto pane = [&] {
      GtkAllocation at;
      gtk_widget_get_allocation(view, &at);
      return at;
    };
    EXPECT_TRUE(PumpUntil(
        [&] {
          const Geometry now = FrameGeometry(id);
          return pane().width == now.width - 13 && pane().height == now.height - 13;
        },
        30s))
        << "frame " << FrameGeometry(id) << ", pane " << pane().width << " x " << pane().height;
  }
  EXPECT_TRUE(reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Mutter, MutterPlaces, ::testing::ValuesIn(FixedWindows()),
                         [](const auto& info) { return info.param.window; });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new orvando::testing::MutterSession);
  return RUN_ALL_TESTS();
}
