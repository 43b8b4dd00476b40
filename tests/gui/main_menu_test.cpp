// Drives the main window's menu on a virtual display, by pointer clicks and keys sent through
// the X server as a person would, against the sample site served by the test.
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include "app_fixture.h"
#include "section_window.h"
#include "visualizer.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

class MainMenu : public AppTest {
 protected:
  Visualizer* main = nullptr;

  void StartProgram() {
    Started();
    main = Window<Visualizer>("Visualizer");
    ASSERT_NE(main, nullptr);
    unsigned long id = 0;
    ASSERT_TRUE(WaitForWindow("Orvando v1.0", 5s, &id));
  }

  Gtk::MenuItem& BarItem(const std::string& label) {
    for (Gtk::Widget* child : main->menu_bar().get_children()) {
      auto* item = dynamic_cast<Gtk::MenuItem*>(child);
      if (item && item->get_label() == label) return *item;
    }
    throw std::logic_error("no bar item " + label);
  }
};

TEST_F(MainMenu, TheBarAndItsDropDownReadAsStored) {
  StartProgram();
  std::vector<std::string> bar;
  Gtk::Menu* drop_down = nullptr;
  for (Gtk::Widget* child : main->menu_bar().get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    bar.push_back(item->get_label());
    EXPECT_TRUE(item->get_use_underline());
    if (item->get_submenu()) drop_down = item->get_submenu();
  }
  EXPECT_EQ(bar, (std::vector<std::string>{"_Tv ", "_Radio", "_Calendario ", "_Info", "_Orvando",
                                           "_Salir"}));
  ASSERT_NE(drop_down, nullptr);
  std::vector<std::string> items;
  for (Gtk::Widget* child : drop_down->get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    items.push_back(item->get_label().empty() ? "-" : item->get_label());
  }
  EXPECT_EQ(items,
            (std::vector<std::string>{"_Sugerencias", "_Novedades", "_Youtube ", "C_oncursos",
                                      "_Brokers", "_Redes Sociales", "-", "_Créditos"}));
}

TEST_F(MainMenu, OneQuickClickOnTvLoadsTheTelevisionPageOnce) {
  StartProgram();
  server->ClearLog();
  Click(BarItem("_Tv "));
  ASSERT_TRUE(Shows(main->pane(), kTv));
  PumpFor(300ms);
  EXPECT_EQ(server->RequestCount(kTv), 1);
  // The caption does not follow the page.
  EXPECT_EQ(main->get_title(), "Orvando v1.0");
}

TEST_F(MainMenu, AltWithTheLetterRunsTheCommand) {
  StartProgram();
  KeyTo(XidOf(*main), "alt+r");
  ASSERT_TRUE(Shows(main->pane(), kRadio));
  KeyTo(XidOf(*main), "alt+t");
  ASSERT_TRUE(Shows(main->pane(), kTv));
  // The drop-down opens with its letter, and the plain letter chooses in it.
  KeyTo(XidOf(*main), "alt+o");
  PumpFor(200ms);
  KeyTo(XidOf(*main), "b");
  ASSERT_TRUE(PumpUntil(
      [&] {
        return Window<SectionWindow>("frmBrokers") != nullptr &&
               Window<SectionWindow>("frmBrokers")->get_visible();
      },
      10s));
}

TEST_F(MainMenu, TvChosenWhileTheRadioPageLoadsTurnsThePaneAndEndsBothWaits) {
  StartProgram();
  server->Hold(kRadio);
  std::vector<std::string> returned;
  When([&] { return server->Waiting(kRadio) > 0; },
       [&] {
         main->mnuTv_Click();
         returned.push_back("tv");
       });
  main->mnuRadio_Click();
  returned.push_back("radio");
  EXPECT_EQ(returned, (std::vector<std::string>{"tv", "radio"}));
  EXPECT_EQ(UriOf(main->pane()), server->root() + kTv);
  // The held radio page, released now, changes nothing.
  server->Release(kRadio);
  PumpFor(500ms);
  EXPECT_EQ(UriOf(main->pane()), server->root() + kTv);
}

TEST_F(MainMenu, SalirEndsTheProgramAtOnceFromInsideNestedWaits) {
  StartProgram();
  server->Hold(kRadio);
  server->Hold("/forex/Plimsa/calendario.html");
  std::vector<std::string> returned;
  When([&] { return server->Waiting(kRadio) > 0; },
       [&] {
         // A section window's first load nested inside the radio page's wait ...
         main->mnuCalendario_Click();
         returned.push_back("calendario");
       });
  When([&] { return server->Waiting("/forex/Plimsa/calendario.html") > 0; },
       [&] { Click(BarItem("_Salir")); });
  main->mnuRadio_Click();
  returned.push_back("radio");
  // ... and both waits abandoned by the exit command, the section window never shown.
  EXPECT_TRUE(app->ended());
  EXPECT_EQ(returned, (std::vector<std::string>{"calendario", "radio"}));
  EXPECT_FALSE(main->get_visible());
  EXPECT_TRUE(SearchWindowsByName("Calendario Económico").empty());
  server->ResetAll();
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
