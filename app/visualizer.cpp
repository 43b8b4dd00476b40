/*
 * Builds the main window and turns its menu clicks into actions. The constructor sets the window's
 * fixed size, icon and colours, then BuildMenu creates the items from the kMainMenu table, pairing
 * each row that has a handler with a command. The handlers either load another page into this
 * window, as the Tv and Radio ones do, or go through the WindowCommands callbacks, by which the
 * application opens other windows or ends the program.
 */
#include "visualizer.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/menu.h>
#include <gtkmm/separatormenuitem.h>

#include "menu_bar.h"

namespace orvando {

const std::array<MenuRow, 14> kMainMenu{{
    // order level name               caption            handler
    {1, 1, "mnuTv", "&Tv ", &Visualizer::mnuTv_Click},
    {2, 1, "mnuRadio", "&Radio", &Visualizer::mnuRadio_Click},
    {3, 1, "mnuCalendario", "&Calendario ", &Visualizer::mnuCalendario_Click},
    {4, 1, "mnuInformación", "&Info", &Visualizer::mnuInformación_Click},
    {5, 1, "mnuOrvando", "&Orvando", nullptr},
    {6, 2, "mnuSugerencias", "&Sugerencias", &Visualizer::mnuSugerencias_Click},
    {7, 2, "mnuNovedades", "&Novedades", &Visualizer::mnuNovedades_Click},
    {8, 2, "mnuYoutube", "&Youtube ", &Visualizer::mnuYoutube_Click},
    {9, 2, "mnuConcursos", "C&oncursos", &Visualizer::mnuConcursos_Click},
    {10, 2, "mnuBrokers", "&Brokers", &Visualizer::mnuBrokers_Click},
    {11, 2, "mnuRedes", "&Redes Sociales", &Visualizer::mnuRedes_Click},
    {12, 2, "mnuSeparador", "-", nullptr},
    {13, 2, "mnuCreditos", "&Créditos", &Visualizer::mnuCreditos_Click},
    {14, 1, "mnuExit", "&Salir", &Visualizer::mnuExit_Click},
}};

Visualizer::Visualizer(PageContext context, WindowCommands commands, StartedView started)
    : PageForm(std::move(context), kMainWindow.pane, std::move(started)),
      commands_(std::move(commands)) {
  set_title(std::string(kMainWindow.caption));
  set_resizable(false);
  FixAreaSize(kMainWindow.client_width, kMainWindow.client_height);
  // The outer corner at the screen's corner.
  move(0, 0);
  set_icon(Gdk::Pixbuf::create_from_resource("/orvando/app/orvando-32.png"));

  auto css = Gtk::CssProvider::create();
  // The provider is attached to this one widget's style context, so the rule styles the page area
  // alone and leaves other layout widgets as the theme draws them.
  css->load_from_data("layout { background-color: " + CssColour(kMainWindow.background) +
                      "; color: " + CssColour(kMainWindow.foreground) +
                      "; font: " + std::string(kMainWindow.font) + "; }");
  area().get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  BuildMenu();
  content().pack_start(menu_bar_, Gtk::PACK_SHRINK);
  menu_bar_.show_all();
}

// Relies on the order of the table: a level 1 row without a handler opens the drop-down that the
// level 2 rows after it are added to. Row 5 creates it, rows 6 to 13 fill it, and row 14, level 1
// again, goes back on the bar. A level 2 row placed before row 5 would dereference a null
// drop_down.
void Visualizer::BuildMenu() {
  Gtk::Menu* drop_down = nullptr;
  for (const MenuRow& row : kMainMenu) {
    std::function<void()> command;
    if (row.handler) {
      // Every command may process window events; the window must outlive it even when the
      // user closes it meanwhile.
      command = [this, handler = row.handler] {
        BusyScope busy(*this);
        (this->*handler)();
      };
    }
    // For a row without a handler, command is still an empty std::function here.
    if (row.level == 1) {
      Gtk::MenuItem& item = AddMenuItem(menu_bar_, row.caption, command, row.handler != nullptr);
      if (!row.handler) {
        drop_down = Gtk::manage(new Gtk::Menu);
        item.set_submenu(*drop_down);
      }
    } else if (row.caption == "-") {
      drop_down->append(*Gtk::manage(new Gtk::SeparatorMenuItem));
    } else {
      AddMenuItem(*drop_down, row.caption, command, false);
    }
  }
}

void Visualizer::Form_Load() { ShowStartPage(); }

void Visualizer::ShowStartPage() { LoadPage(kMainWindow.start_path); }

// The person chose them to watch and hear: their sound plays at once.
void Visualizer::mnuTv_Click() { LoadPage(kTvPath, Shown::kToBeHeard); }
void Visualizer::mnuRadio_Click() { LoadPage(kRadioPath, Shown::kToBeHeard); }
// The names passed to show and show_modal must match those the application gave its window slots:
// its look-up ignores an unknown name without an error, so a misspelt one would leave the menu
// item doing nothing.
void Visualizer::mnuCalendario_Click() { commands_.show("frmCalendario"); }
void Visualizer::mnuInformación_Click() { commands_.show("frmInformacion"); }
void Visualizer::mnuSugerencias_Click() { commands_.show("frmSugerencias"); }
void Visualizer::mnuNovedades_Click() { commands_.show("frmNovedades"); }
void Visualizer::mnuYoutube_Click() { commands_.show("frmYoutube"); }
void Visualizer::mnuConcursos_Click() { commands_.show("frmConcursos"); }
void Visualizer::mnuBrokers_Click() { commands_.show("frmBrokers"); }
void Visualizer::mnuRedes_Click() { commands_.show("frmRedes"); }
// Shown modally, with the main window's slot passed along as the second window of the rule's call.
void Visualizer::mnuCreditos_Click() { commands_.show_modal("frmCreditos"); }
void Visualizer::mnuExit_Click() { commands_.end_program(); }

}  // namespace orvando
