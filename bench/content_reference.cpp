// The engine floor for the media and live pages: one window with one view on the engine, set
// up by the program's own engine set-up (autoplay with sound, the live playlist, the media
// plugins' registry in the runtime folder among the rest), at the size of the main window's
// pane. Alt+C opens a second window with a view of its own, in a web process of its own as
// each of the program's windows has; Alt+R loads the third page, when given, in the first
// view; closing the first quits.
//
//   content_reference PAGE SECOND_PAGE [THIRD_PAGE] [--describe FILE]
#include <gtk/gtk.h>

#include <cstdio>

#include "reference_engine.h"

namespace {

const char* second_uri = nullptr;
const char* third_uri = nullptr;
WebKitWebView* first = nullptr;

gboolean Quit(GtkWidget*, GdkEvent*, gpointer) {
  gtk_main_quit();
  return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* key, gpointer) {
  if (!(key->state & GDK_MOD1_MASK)) return FALSE;
  if (gdk_keyval_to_lower(key->keyval) == GDK_KEY_r && third_uri) {
    webkit_web_view_load_uri(first, third_uri);
    return TRUE;
  }
  if (gdk_keyval_to_lower(key->keyval) != GDK_KEY_c) return FALSE;
  GtkWidget* view = ReferenceView();
  ReferenceWindow("Referencia medios 2", view, 423, 536);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), second_uri);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  ReferenceToolkit(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "uso: %s PAGINA SEGUNDA [TERCERA] [--describe ARCHIVO]\n", argv[0]);
    return 2;
  }
  second_uri = argv[2];
  if (argc > 3) third_uri = argv[3];
  ReferenceEngine(false);
  GtkWidget* view = ReferenceView();
  first = WEBKIT_WEB_VIEW(view);
  GtkWidget* window = ReferenceWindow("Referencia medios", view, 461, 647);
  g_signal_connect(window, "delete-event", G_CALLBACK(Quit), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  webkit_web_view_load_uri(first, argv[1]);
  gtk_main();
  EndRun(view);
  return 0;
}
