// The nine-view reference: one window per page, each with its own view, each shown when its
// page has finished loading. With --separate every view is made on the context alone, so the
// engine gives each its own web process; with --shared every view after the first is related
// to the first and shares its web process, and loads its page once the first view's page has
// committed. Closing any window quits.
//
//   reference_views --separate|--shared [--default-compositing] WIDTHxHEIGHT URI
//                   [WIDTHxHEIGHT URI ...] [--describe FILE]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reference_engine.h"

namespace {

gboolean Quit(GtkWidget*, GdkEvent*, gpointer) {
  gtk_main_quit();
  return TRUE;
}

// The related views and their pages, loaded once the first view's page has committed. Asked
// for together before the shared web process had taken the first view's page, the two loads
// could both stall for good: the first view never started its load and the second never
// committed, with no web process left and no termination reported.
std::vector<std::pair<WebKitWebView*, std::string>>& WaitingLoads() {
  static std::vector<std::pair<WebKitWebView*, std::string>> loads;
  return loads;
}

void LoadWaitingViews(WebKitWebView* first, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(first, reinterpret_cast<gpointer>(LoadWaitingViews),
                                       nullptr);
  for (const auto& [view, uri] : WaitingLoads()) webkit_web_view_load_uri(view, uri.c_str());
  WaitingLoads().clear();
}

}  // namespace

int main(int argc, char** argv) {
  ReferenceToolkit(&argc, &argv);
  const bool shared = argc > 1 && std::strcmp(argv[1], "--shared") == 0;
  const bool default_compositing = argc > 2 && std::strcmp(argv[2], "--default-compositing") == 0;
  const int first_pair = default_compositing ? 3 : 2;
  if (argc < first_pair + 2 || (argc - first_pair) % 2 != 0 ||
      (!shared && std::strcmp(argv[1], "--separate") != 0)) {
    std::fprintf(
        stderr,
        "uso: %s --separate|--shared [--default-compositing] ANCHOxALTO URI [ANCHOxALTO URI ...] "
        "[--describe ARCHIVO]\n",
        argv[0]);
    return 2;
  }
  ReferenceEngine(default_compositing);
  WebKitWebView* first = nullptr;
  for (int i = first_pair, n = 1; i + 1 < argc; i += 2, ++n) {
    int width = 0, height = 0;
    std::sscanf(argv[i], "%dx%d", &width, &height);
    GtkWidget* view = shared && first ? RelatedReferenceView(first) : ReferenceView();
    if (!first) first = WEBKIT_WEB_VIEW(view);
    const std::string title = "Referencia " + std::to_string(n);
    GtkWidget* window = ReferenceWindow(title.c_str(), view, width, height);
    g_signal_connect(window, "delete-event", G_CALLBACK(Quit), nullptr);
    if (shared && WEBKIT_WEB_VIEW(view) != first) {
      WaitingLoads().emplace_back(WEBKIT_WEB_VIEW(view), argv[i + 1]);
    } else {
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[i + 1]);
    }
  }
  if (shared) g_signal_connect(first, "load-changed", G_CALLBACK(LoadWaitingViews), nullptr);
  gtk_main();
  EndRun(GTK_WIDGET(first));
  return 0;
}
