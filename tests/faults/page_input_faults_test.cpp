// What a page may take of the person's input and the screen, inside the test process: the
// menu's keys, the file chooser, printing, fullscreen and the pointer lock; the suite's own
// server is the witness of what the page saw and got.
#include <gtk/gtk.h>

#include <set>

#include "external_links.h"
#include "page_policy_fixture.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// The program's keys, the person's clicks and a page's file chooser.

// Every file chooser of the program's that shows, the engine's own or the program's: counted,
// and, when asked, cancelled at once (the engine's is modal, and would hold the case).
class ChooserWatch {
 public:
  explicit ChooserWatch(bool cancel) {
    timer_ = Glib::signal_timeout().connect(
        [this, cancel] {
          // One at a time: answering a chooser may destroy windows of the list.
          if (Gtk::Window* window = Shown()) {
            if (seen_.insert(window->gobj()).second) ++count_;
            if (cancel) gtk_dialog_response(GTK_DIALOG(window->gobj()), GTK_RESPONSE_CANCEL);
          }
          return true;
        },
        20);
  }
  ~ChooserWatch() { timer_.disconnect(); }
  int count() const { return count_; }
  // A chooser on the screen now.
  static Gtk::Window* Shown() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window->get_visible() && GTK_IS_FILE_CHOOSER_DIALOG(window->gobj())) return window;
    }
    return nullptr;
  }

 private:
  sigc::connection timer_;
  std::set<void*> seen_;
  int count_ = 0;
};

// The main menu's item with the caption (in the toolkit's form, "_Salir").
Gtk::MenuItem* BarItem(Visualizer& main, const std::string& label) {
  for (Gtk::Widget* child : main.menu_bar().get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (item && item->get_label() == label) return item;
  }
  return nullptr;
}

// What the menu's keys are, typed at the main window while its pane has the keyboard focus:
// Alt by itself, a key with Alt that no item takes, F10 and the bar's own keys, a mnemonic that
// opens the drop-down and the drop-down's keys. Escape closes the bar, or the drop-down and the
// bar with it.
struct MenuKeys {
  const char* keys;
  bool to_window;  // typed at the window (activating it first), or at whatever holds the keys
};
constexpr MenuKeys kMenuKeys[] = {
    {"alt", true},   {"alt+x", true},   {"F10", true},   {"Right", false},
    {"Left", false}, {"Escape", false}, {"alt+o", true}, {"Down", false},
    {"Down", false}, {"Escape", false}, {"alt", true},
};

TEST_F(PagePolicyTest, TheMenusKeysNeverReachThePageAndTypedKeysDo) {
  std::vector<std::string> handed;
  SetExternalOpener([&](const std::string& address) { handed.push_back(address); });
  ChooserWatch choosers(true);
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "teclas.html", [&] { LoadInPane(main.pane(), Page("teclas.html")); });
  // The keyboard in the page's field, without a click (which would be leave of its own).
  gtk_widget_grab_focus(GTK_WIDGET(main.pane()->view()));
  PumpFor(300ms);
  for (const MenuKeys& k : kMenuKeys) {
    SCOPED_TRACE(k.keys);
    if (k.to_window) {
      KeyTo(XidOf(main), k.keys);
    } else {
      TypeKeys(k.keys);
    }
    PumpFor(150ms);
  }
  PumpFor(1s);
  std::string given;
  for (const std::string& r : pages->Requests()) {
    if (r.find("/cual-") != std::string::npos) given += " " + r.substr(r.find("/cual-") + 6);
  }
  EXPECT_EQ(Reported("tecla-keydown") + Reported("tecla-keyup"), 0)
      << "the page was given the menu's keys:" << given;
  EXPECT_EQ(Reported("activacion"), 0) << "the page took a menu key for the person's leave";
  EXPECT_EQ(Reported("portapapeles"), 0) << "the page wrote the clipboard";
  EXPECT_EQ(handed, std::vector<std::string>{}) << "the page handed windows on";
  EXPECT_EQ(choosers.count(), 0) << "the page opened a file chooser";
  EXPECT_EQ(main.pane()->Uri(), Page("teclas.html"));

  // What the person types into the page's field is the page's, and still no chooser for it.
  KeyTo(XidOf(main), "h o l a");
  EXPECT_TRUE(PumpUntil([&] { return Reported("campo-hola") == 1; }, 10s))
      << "the typed keys did not reach the field";
  EXPECT_GE(Reported("tecla-keydown"), 4);
  PumpFor(500ms);
  EXPECT_EQ(choosers.count(), 0) << "a typed key opened a file chooser";

  // Alt+S is Salir's.
  KeyTo(XidOf(main), "alt+s");
  EXPECT_TRUE(PumpUntil([&] { return app->ended(); }, 10s)) << "Alt+S did not end the program";
}

TEST_F(PagePolicyTest, AClickOpensTheFileChooserAndSalirStillEndsTheProgram) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "archivo.html", [&] { LoadInPane(main.pane(), Page("archivo.html")); });
  ClickElement(main.pane(), "#archivo");
  ASSERT_TRUE(PumpUntil([] { return ChooserWatch::Shown() != nullptr; }, 10s))
      << "the person's click opened no file chooser";
  EXPECT_EQ(Reported("pide-archivo"), 1);
  Gtk::Window* chooser = ChooserWatch::Shown();
  ASSERT_TRUE(PumpUntil([&] { return chooser->get_mapped(); }, 5s));
  PumpFor(500ms);
  Gtk::MenuItem* salir = BarItem(main, "_Salir");
  ASSERT_NE(salir, nullptr);
  const auto [sx, sy] = ScreenCentre(*salir);
  const Geometry over = FrameGeometry(XidOf(*chooser));
  EXPECT_FALSE(sx >= over.x && sx < over.x + over.width && sy >= over.y &&
               sy < over.y + over.height)
      << "the chooser " << over << " stands over Salir at " << sx << ", " << sy;
  Click(*salir);
  EXPECT_TRUE(PumpUntil([&] { return app->ended(); }, 10s))
      << "Salir did not end the program while the chooser was up";
}

// ---------------------------------------------------------------------------------------------
// Printing, the screen and the pointer.

TEST_F(PagePolicyTest, PrintNeverOpensADialogAndSalirEndsTheProgramAtOnce) {
  // Any print dialog that shows is counted and cancelled at once, as often as it comes back.
  int print_dialogs = 0;
  sigc::connection closer = Glib::signal_timeout().connect(
      [&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
          if (window->get_visible() && GTK_IS_DIALOG(window->gobj()) &&
              std::string(G_OBJECT_TYPE_NAME(window->gobj())).find("Print") != std::string::npos) {
            ++print_dialogs;
            gtk_dialog_response(GTK_DIALOG(window->gobj()), GTK_RESPONSE_CANCEL);
          }
        }
        return true;
      },
      20);
  struct Disconnect {
    sigc::connection& c;
    ~Disconnect() { c.disconnect(); }
  } disconnect{closer};
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "imprimir.html", [&] { LoadInPane(main.pane(), Page("imprimir.html")); });
  EXPECT_TRUE(PumpUntil([&] { return Reported("impreso") >= 5; }, 15s));
  EXPECT_EQ(print_dialogs, 0) << "the page opened the print dialog";
  ReturnsWithin(5s, "Salir", [&] { main.mnuExit_Click(); });
  EXPECT_TRUE(PumpUntil([&] { return app->ended(); }, 5s));
}

struct ScreenCase {
  const char* name;
  const char* button;
  const char* denied;
  const char* granted;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class PageAsksForTheScreen : public PagePolicyTest,
                             public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PageAsksForTheScreen, ItIsRefusedAndTheWindowKeepsItsFrameAndSize) {
  const ScreenCase& c = GetParam();
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "pantalla.html", [&] { LoadInPane(main.pane(), Page("pantalla.html")); });
  const Geometry before = FrameGeometry(XidOf(main));
  ClickElement(main.pane(), c.button);
  EXPECT_TRUE(PumpUntil([&] { return Reported(c.denied) + Reported(c.granted) > 0; }, 10s))
      << "the page got no answer";
  PumpFor(500ms);
  EXPECT_EQ(Reported(c.granted), 0);
  EXPECT_EQ(Reported(c.denied), 1);
  EXPECT_FALSE(main.get_window()->get_state() & Gdk::WINDOW_STATE_FULLSCREEN);
  EXPECT_EQ(FrameGeometry(XidOf(main)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageAsksForTheScreen,
    ::testing::Values(ScreenCase{"Fullscreen", "#completa", "pantalla-negada",
                                 "pantalla-concedida"},
                      ScreenCase{"PointerLock", "#puntero", "puntero-negado", "puntero-concedido"}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
