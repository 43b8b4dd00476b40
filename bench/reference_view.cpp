// The one-view reference: one window with one view on the engine, shown when its page has
// finished loading. Alt+C opens a second window with a view of its own, in a web process of
// its own as each of the program's windows has, shown when its page has finished; Alt+T loads a
// third page in the first view, and with --busy waits for it by iterating the main context
// without blocking; Alt+S or closing the first window quits.
//
//   reference_view HOME_URI SECOND_URI THIRD_URI [--busy] [--size WIDTHxHEIGHT]
//                  [--second-size WIDTHxHEIGHT] [--default-compositing] [--describe FILE]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "reference_engine.h"

namespace {

struct State {
  const char* second_uri = nullptr;
  const char* third_uri = nullptr;
  bool busy = false;
  int width = 461;
  int height = 647;
  int second_width = 521;
  int second_height = 536;
  WebKitWebView* first = nullptr;
  bool first_complete = false;
  bool second_open = false;
};

State state;

void NoteFinished(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) state.first_complete = true;
}

void SecondClosed(GtkWidget*, gpointer) { state.second_open = false; }

gboolean Quit(GtkWidget*, GdkEvent*, gpointer) {
  gtk_main_quit();
  return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* key, gpointer) {
  if (!(key->state & GDK_MOD1_MASK)) return FALSE;
  switch (gdk_keyval_to_lower(key->keyval)) {
    case GDK_KEY_c: {
      if (state.second_open) return TRUE;
      state.second_open = true;
      GtkWidget* view = ReferenceView();
      GtkWidget* window =
          ReferenceWindow("Referencia 2", view, state.second_width, state.second_height);
      // Closing it destroys it, and the next Alt+C opens another.
      g_signal_connect(window, "destroy", G_CALLBACK(SecondClosed), nullptr);
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), state.second_uri);
      return TRUE;
    }
    case GDK_KEY_t:
      state.first_complete = false;
      webkit_web_view_load_uri(state.first, state.third_uri);
      if (state.busy) {
        while (!state.first_complete) g_main_context_iteration(nullptr, FALSE);
      }
      return TRUE;
    case GDK_KEY_s:
      gtk_main_quit();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ReferenceToolkit(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr,
                 "uso: %s PAGINA SEGUNDA TERCERA [--busy] [--size ANCHOxALTO] [--second-size "
                 "ANCHOxALTO] [--default-compositing] [--describe ARCHIVO]\n",
                 argv[0]);
    return 2;
  }
  state.second_uri = argv[2];
  state.third_uri = argv[3];
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--busy") == 0) {
      state.busy = true;
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &state.width, &state.height);
    } else if (std::strcmp(argv[i], "--second-size") == 0 && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &state.second_width, &state.second_height);
    } else if (std::strcmp(argv[i], "--default-compositing") != 0) {
      std::fprintf(stderr, "%s: argumento desconocido %s\n", argv[0], argv[i]);
      return 2;
    }
  }

  ReferenceEngine(DefaultCompositing(argc, argv));
  GtkWidget* view = ReferenceView();
  state.first = WEBKIT_WEB_VIEW(view);
  GtkWidget* window = ReferenceWindow("Referencia", view, state.width, state.height);
  g_signal_connect(window, "delete-event", G_CALLBACK(Quit), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(NoteFinished), nullptr);
  webkit_web_view_load_uri(state.first, argv[1]);
  gtk_main();
  EndRun(view);
  return 0;
}
