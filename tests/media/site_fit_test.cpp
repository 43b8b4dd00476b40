// Shows every sample page in the window that shows it, at that window's size, and measures in
// the page whether any element reaches past the part of the pane the window lets a person see.
#include <webkit2/webkit2.h>

#include <sstream>

#include "main_menu.h"
#include "media_fixture.h"
#include "page_form.h"
#include "visualizer.h"

namespace orvando::testing {
namespace {

struct ShownPage {
  const char* window;   // the window that shows the page
  const char* command;  // the main-menu item that opens it; none for the main window
  const char* path;
};

void PrintTo(const ShownPage& p, std::ostream* out) { *out << p.window << " " << p.path; }

// Each window with its start page and the pages its start page leads to.
constexpr ShownPage kPages[] = {
    {"Visualizer", nullptr, "/forex/Plimsa/index.html"},
    {"Visualizer", nullptr, "/forex/Plimsa/portada-mercados.html"},
    {"Visualizer", nullptr, "/forex/Plimsa/cotizaciones.html"},
    {"Visualizer", nullptr, "/forex/Plimsa/tv.html"},
    {"Visualizer", nullptr, "/forex/Plimsa/tv-programacion.html"},
    {"Visualizer", nullptr, "/forex/Plimsa/tv-directo.html"},
    {"Visualizer", nullptr, "/forex/Plimsa/radio.html"},
    {"Visualizer", nullptr, "/forex/Plimsa/radio-emisiones.html"},
    {"frmCalendario", "mnuCalendario", "/forex/Plimsa/calendario.html"},
    {"frmCalendario", "mnuCalendario", "/forex/Plimsa/calendario-semana.html"},
    {"frmCalendario", "mnuCalendario", "/forex/Plimsa/calendario-festivos.html"},
    {"frmInformacion", "mnuInformación", "/forex/Plimsa/informacion.html"},
    {"frmInformacion", "mnuInformación", "/forex/Plimsa/informacion-pares.html"},
    {"frmInformacion", "mnuInformación", "/forex/Plimsa/informacion-glosario.html"},
    {"frmBrokers", "mnuBrokers", "/forex/Plimsa/Brokers.html"},
    {"frmBrokers", "mnuBrokers", "/forex/Plimsa/Brokers-comparativa.html"},
    {"frmBrokers", "mnuBrokers", "/forex/Plimsa/Brokers-regulacion.html"},
    {"frmConcursos", "mnuConcursos", "/forex/Plimsa/Concursos.html"},
    {"frmConcursos", "mnuConcursos", "/forex/Plimsa/Concursos-bases.html"},
    {"frmConcursos", "mnuConcursos", "/forex/Plimsa/Concursos-ranking.html"},
    {"frmRedes", "mnuRedes", "/forex/Plimsa/Redes.html"},
    {"frmRedes", "mnuRedes", "/forex/Plimsa/Redes-comunidad.html"},
    {"frmRedes", "mnuRedes", "/forex/Plimsa/Redes-normas.html"},
    {"frmYoutube", "mnuYoutube", "/forex/Plimsa/Youtube.html"},
    {"frmYoutube", "mnuYoutube", "/forex/Plimsa/Youtube-listas.html"},
    {"frmYoutube", "mnuYoutube", "/forex/Plimsa/Youtube-directos.html"},
    {"frmNovedades", "mnuNovedades", "/forex/Plimsa/Novedades.html"},
    {"frmNovedades", "mnuNovedades", "/forex/Plimsa/Novedades-archivo.html"},
    {"frmNovedades", "mnuNovedades", "/forex/Plimsa/Novedades-mercado.html"},
    {"frmSugerencias", "mnuSugerencias", "/forex/Plimsa/sugerencias.html"},
    {"frmSugerencias", "mnuSugerencias", "/forex/Plimsa/sugerencias-gracias.html"},
};

// In the page: how far the document scrolls sideways, then the element that reaches furthest
// outside [left, right) (page pixels), by how much, and where it lies.
constexpr const char* kMeasure = R"((function(left, right) {
  let worst = 0, what = "";
  for (const e of document.body.querySelectorAll("*")) {
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0 || getComputedStyle(e).visibility === "hidden") continue;
    const out = Math.max(r.right + scrollX - right, left - (r.left + scrollX));
    if (out > worst) {
      worst = out;
      what = e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") + (e.className && typeof e.className === "string" ? "." + e.className : "") +
             " at " + Math.round(r.left) + ".." + Math.round(r.right);
    }
  }
  const sideways = document.documentElement.scrollWidth - document.documentElement.clientWidth;
  return sideways + "|" + Math.ceil(worst) + "|" + what;
}))";

class SiteFit : public MediaTest, public ::testing::WithParamInterface<ShownPage> {};

TEST_P(SiteFit, PageReadsWholeInTheVisiblePartOfItsWindow) {
  Started();
  const ShownPage& page = GetParam();
  if (page.command) {
    auto* main = Window<Visualizer>("Visualizer");
    for (const MenuRow& item : kMainMenu) {
      if (page.command == item.name) (main->*item.handler)();
    }
  }
  auto* window = Window<PageForm>(page.window);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return window->get_visible(); }, 20s));
  ASSERT_TRUE(Load(window->pane(), page.path));
  // Fonts, the chart and the widgets settle their layout a moment after the load.
  PumpFor(1500ms);

  // The part of the pane the window shows: the window's client area cuts the pane off.
  GtkAllocation pane, area;
  gtk_widget_get_allocation(GTK_WIDGET(window->pane()->view()), &pane);
  gtk_widget_get_allocation(gtk_widget_get_parent(GTK_WIDGET(window->pane()->view())), &area);
  const int left = std::max(0, -pane.x);
  const int right = std::min(pane.width, area.width - pane.x);
  ASSERT_GT(right - left, 300) << "pane " << pane.x << "+" << pane.width << " in " << area.width;

  const std::string result =
      Evaluate(window->pane(), std::string(kMeasure) + "(" + std::to_string(left) + "," +
                                   std::to_string(right) + ")");
  std::istringstream in(result);
  std::string sideways, outside, what;
  std::getline(in, sideways, '|');
  std::getline(in, outside, '|');
  std::getline(in, what);
  ASSERT_FALSE(sideways.empty()) << "the page did not answer";
  EXPECT_EQ(std::stoi(sideways), 0) << "the page is wider than its pane";
  EXPECT_EQ(std::stoi(outside), 0)
      << what << " lies outside the visible part, " << left << ".." << right;
}

INSTANTIATE_TEST_SUITE_P(SamplePages, SiteFit, ::testing::ValuesIn(kPages), [](const auto& info) {
  std::string name = std::string(info.param.window) + "_" + info.param.path;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
