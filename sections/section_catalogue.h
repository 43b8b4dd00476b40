#pragma once

#include <array>
#include <string_view>

#include "page_form.h"

namespace orvando {

enum class Placement {
  SystemDefault,  // where the window manager puts new windows
  Corner,         // outer top-left corner at the screen's top-left corner
};

enum class Border {
  Sizable,      // resizable, with minimise and maximise boxes
  FixedSingle,  // thin fixed frame, close box only
};

// One section window. Sizes in twips.
struct SectionRow {
  std::string_view window;      // the window's name
  std::string_view caption;     // never follows the page's title
  std::string_view start_path;  // after the site root, sent exactly as spelled
  std::string_view opened_by;   // the main-menu item that shows it
  float client_width, client_height;
  Placement placement;
  Border border;
  TwipRect pane;  // design geometry; the fitting rule replaces the size on first showing
  std::string_view forward_item;
  std::string_view reload_item;
  std::string_view reload_caption;
};

// One row a window, wider than the code around it so that each reads as one line.
// clang-format off
inline constexpr std::array<SectionRow, 7> kSections{{
    // window          caption                  start path                       opened by         client       placement               border               pane                     forward        reload item   reload caption
    {"frmCalendario", "Calendario Económico", "/forex/Plimsa/calendario.html", "mnuCalendario", 7815, 8040, Placement::SystemDefault, Border::Sizable, {0, 0, 17115, 11655}, "mnuAdelante", "mnuRefresh", "ActualizarWeb"},
    {"frmInformacion", "Información", "/forex/Plimsa/informacion.html", "mnuInformación", 11310, 6735, Placement::SystemDefault, Border::Sizable, {0, 0, 11235, 6675}, "mnuAdelante", "mnuAct", "ActualizarWeb"},
    {"frmBrokers", "Brokers", "/forex/Plimsa/Brokers.html", "mnuBrokers", 6510, 8400, Placement::Corner, Border::Sizable, {0, 0, 6555, 9735}, "mnuProx", "mnuRefresh", "ActualizarWeb"},
    {"frmConcursos", "Concursos", "/forex/Plimsa/Concursos.html", "mnuConcursos", 6510, 8400, Placement::Corner, Border::FixedSingle, {0, 0, 6555, 9735}, "mnuProx", "mnuRefres", "ActualizaWeb"},
    {"frmRedes", "Redes Sociales", "/forex/Plimsa/Redes.html", "mnuRedes", 6510, 8400, Placement::Corner, Border::Sizable, {0, 0, 6555, 9735}, "mnuProximo", "mnuRefresh", "ActualizarWeb"},
    {"frmYoutube", "Youtube Relax", "/forex/Plimsa/Youtube.html", "mnuYoutube", 6510, 8400, Placement::Corner, Border::Sizable, {0, 0, 6555, 9735}, "mnuAdelante", "mnuRefresh", "ActualizarWeb"},
    {"frmNovedades", "Novedades", "/forex/Plimsa/Novedades.html", "mnuNovedades", 6510, 8400, Placement::Corner, Border::Sizable, {0, 0, 6555, 9735}, "mnuAdelante", "mnuRefresh", "ActualizarWeb"},
}};
// clang-format on

// The pane of a section window is the window's outer size less this much each way, so that
// the window's frame clips it; the pane is not fitted to the client area.
inline constexpr float kPaneInset = 195.0f;

// The fitting rule: the pane's size for a window of the given outer size, both in twips.
// A floating-point fault in the subtraction is an error (RuntimeError, overflow); a result
// below zero gives an empty pane.
struct PaneSize {
  float width, height;
};
PaneSize FitPane(float outer_width, float outer_height);

}  // namespace orvando
