/*
 * Turns one catalogue row into a working window: the constructor takes caption, menu bar, frame
 * and size from the row and connects the events that keep the pane fitted. Menu items are bound
 * through a table from item name to member function, so rows can give one command different names.
 * Clicks end in ShowStartPage, Back, Forward or Reload, while configure, map and frame-extents
 * events lead to Form_Resize, which sizes the pane from the outer frame.
 */
#include "section_window.h"

#include <atkmm/object.h>
#include <gdkmm/window.h>

#include <array>
#include <string_view>

#include "menu_bar.h"
#include "outer_size.h"
#include "screen.h"
#include "units.h"

namespace orvando {

namespace {

struct NamedHandler {
  std::string_view name;
  void (SectionWindow::*handler)();
};

// Every item a section window's bar may carry, by the name a row gives it.
constexpr std::array<NamedHandler, 8> kHandlers{{
    {"mnuHome", &SectionWindow::mnuHome_Click},
    {"mnuAtras", &SectionWindow::mnuAtras_Click},
    {"mnuAdelante", &SectionWindow::mnuAdelante_Click},
    {"mnuProx", &SectionWindow::mnuProx_Click},
    {"mnuProximo", &SectionWindow::mnuProximo_Click},
    {"mnuRefresh", &SectionWindow::mnuRefresh_Click},
    {"mnuAct", &SectionWindow::mnuAct_Click},
    {"mnuRefres", &SectionWindow::mnuRefres_Click},
}};

// BuildMenu calls the result directly, so each forward_item and reload_item of the catalogue needs
// its entry in kHandlers.
void (SectionWindow::*HandlerNamed(std::string_view name))() {
  for (const auto& entry : kHandlers) {
    if (entry.name == name) return entry.handler;
  }
  return nullptr;
}

}  // namespace

// The row is kept by reference and read again on later resizes and page loads, so it must outlive
// the window, as the entries of kSections do.
SectionWindow::SectionWindow(PageContext context, const SectionRow& row)
    : PageForm(std::move(context), row.pane), row_(row) {
  set_title(std::string(row.caption));
  BuildMenu();
  content().pack_start(menu_bar_, Gtk::PACK_SHRINK);
  menu_bar_.show_all();

  const double dpi = ScreenDpi();
  int menu_height = 0;
  int natural = 0;
  // Measured after show_all, because GTK reports no height for a hidden widget.
  menu_bar_.get_preferred_height(menu_height, natural);
  const int width = TwipsToPixels(row.client_width, dpi);
  const int height = TwipsToPixels(row.client_height, dpi);
  if (row.border == Border::FixedSingle) {
    FixFrame();
    FixAreaSize(row.client_width, row.client_height);
  } else {
    // The row's client size leaves out the menu bar, so its natural height is added: at 96 dpi,
    // 6510 by 8400 twips give 434 by 560 pixels, plus the bar.
    set_default_size(width, height + natural);
  }
  if (row.placement == Placement::Corner) move(0, 0);

  // The fitting rule needs the outer size, frame included, and the frame is known only once
  // the window manager has framed the window: fit again whenever either changes.
  add_events(Gdk::STRUCTURE_MASK | Gdk::PROPERTY_CHANGE_MASK);
  // The last argument runs this ahead of the default handler, and returning false lets GTK still
  // handle the event itself.
  signal_configure_event().connect(
      [this](GdkEventConfigure*) {
        Form_Resize();
        return false;
      },
      false);
  signal_map_event().connect([this](GdkEventAny*) {
    Form_Resize();
    return false;
  });
  signal_property_notify_event().connect([this](GdkEventProperty* event) {
    if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) Form_Resize();
    return false;
  });
}

void SectionWindow::BuildMenu() {
  struct Item {
    std::string_view name, caption;
    // What assistive technologies read; empty: the caption. The arrows would be read as
    // symbols.
    std::string_view accessible_name;
  };
  const std::array<Item, 4> items{{
      {"mnuHome", "Inicio", ""},
      {"mnuAtras", "<-", "Atrás"},
      {row_.forward_item, "->", "Adelante"},
      {row_.reload_item, row_.reload_caption, ""},
  }};
  for (const Item& entry : items) {
    auto handler = HandlerNamed(entry.name);
    Gtk::MenuItem& item = AddMenuItem(
        menu_bar_, entry.caption,
        [this, handler] {
          BusyScope busy(*this);
          (this->*handler)();
        },
        true);
    if (!entry.accessible_name.empty()) {
      item.get_accessible()->set_name(std::string(entry.accessible_name));
    }
  }
}

void SectionWindow::Form_Load() { ShowStartPage(); }

void SectionWindow::Form_Resize() {
  Glib::RefPtr<Gdk::Window> window = get_window();
  // Before the window is realized get_window gives null; the fitting then waits for a later event.
  if (!window || !WebBrowser1) return;
  const Gdk::Rectangle frame =
      OuterSize(*this, area(), row_.border == Border::FixedSingle ? kFixedFrame : kSizableFrame);
  const double dpi = ScreenDpi();
  // An outer width of 440 pixels at 96 dpi is 6600 twips, so the pane becomes 6600 - 195 = 6405
  // wide, whatever the row's design width.
  const PaneSize size =
      FitPane(PixelsToTwips(frame.get_width(), dpi), PixelsToTwips(frame.get_height(), dpi));
  WebBrowser1->Width(size.width);
  WebBrowser1->Height(size.height);
}

void SectionWindow::ShowStartPage() { LoadPage(row_.start_path); }

void SectionWindow::Back() {
  // With no page to go to, nothing happens and nothing is said.
  if (WebBrowser1) WebBrowser1->GoBack();
}

void SectionWindow::Forward() {
  if (WebBrowser1) WebBrowser1->GoForward();
}

void SectionWindow::Reload() {
  if (WebBrowser1) WebBrowser1->Refresh();
}

void SectionWindow::mnuHome_Click() { ShowStartPage(); }
void SectionWindow::mnuAtras_Click() { Back(); }
void SectionWindow::mnuAdelante_Click() { Forward(); }
void SectionWindow::mnuProx_Click() { Forward(); }
void SectionWindow::mnuProximo_Click() { Forward(); }
void SectionWindow::mnuRefresh_Click() { Reload(); }
void SectionWindow::mnuAct_Click() { Reload(); }
void SectionWindow::mnuRefres_Click() { Reload(); }

}  // namespace orvando
