// The many-window reference, the floor of the input storm: a main window with one view on its
// home page, and keys that open a window each, with a view of its own in a web process of its
// own as each of the program's windows has, shown when its page has finished, destroyed when
// closed and made anew by the next key; or keys that load another page in the main view, heard
// at once as the program's television and radio are. Alt+O and then a plain letter stand for a
// command of a drop-down. Alt+S, or closing the main window, quits. It has the program's engine
// set-up and none of the program's own parts: no menus, no page waits, no page policy.
//
//   reference_windows WIDTHxHEIGHT[+X+Y] HOME_URI [KEYS TITLE WIDTHxHEIGHT[+X+Y] URI]...
//
// KEYS is a letter (given with Alt) or "o" followed by a letter; a TITLE of "-" loads URI in
// the main view instead of opening a window. A window with +X+Y is put there, as the program
// puts its windows that open in the screen's corner; the others where the window manager
// puts them.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reference_engine.h"

namespace {

struct Command {
  std::string keys;
  std::string title;  // empty: the main view
  int width = 0;
  int height = 0;
  int x = -1;  // -1: where the window manager puts it
  int y = -1;
  std::string uri;
  GtkWidget* window = nullptr;  // while it is loading or open
};

std::vector<Command> commands;
WebKitWebView* main_view = nullptr;
// Alt+O was pressed: the next plain letter chooses.
bool drop_down = false;

void ShowWhenFinished(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

void Forget(GtkWidget*, gpointer command) { static_cast<Command*>(command)->window = nullptr; }

// A page that a key loads in the main view plays its sound at once; every other navigation
// keeps the rule the view was made with.
gboolean HearChosenPages(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  for (const Command& command : commands) {
    if (command.title.empty() && uri && command.uri == uri) {
      WebKitWebsitePolicies* policies =
          webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
      webkit_policy_decision_use_with_policies(decision, policies);
      g_object_unref(policies);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean Run(const std::string& keys) {
  for (Command& command : commands) {
    if (command.keys != keys) continue;
    if (command.title.empty()) {
      webkit_web_view_load_uri(main_view, command.uri.c_str());
    } else if (command.window) {
      // Open: to the front. Still loading: it shows itself once its page has finished.
      if (gtk_widget_get_visible(command.window)) gtk_window_present(GTK_WINDOW(command.window));
    } else {
      GtkWidget* view = ReferenceView();
      command.window = ReferenceWindow(command.title.c_str(), view, command.width, command.height);
      if (command.x >= 0) gtk_window_move(GTK_WINDOW(command.window), command.x, command.y);
      g_signal_connect(command.window, "destroy", G_CALLBACK(Forget), &command);
      g_signal_connect(view, "load-changed", G_CALLBACK(ShowWhenFinished), command.window);
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), command.uri.c_str());
    }
    return TRUE;
  }
  return FALSE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* key, gpointer) {
  const guint letter = gdk_keyval_to_lower(key->keyval);
  if (letter < GDK_KEY_a || letter > GDK_KEY_z) return FALSE;
  if (key->state & GDK_MOD1_MASK) {
    drop_down = false;
    if (letter == GDK_KEY_s) {
      gtk_main_quit();
      return TRUE;
    }
    if (letter == GDK_KEY_o) {
      drop_down = true;
      return TRUE;
    }
    return Run(std::string(1, static_cast<char>(letter)));
  }
  if (!drop_down) return FALSE;
  drop_down = false;
  return Run(std::string("o") + static_cast<char>(letter));
}

gboolean Quit(GtkWidget*, GdkEvent*, gpointer) {
  gtk_main_quit();
  return TRUE;
}

bool ReadSize(const char* text, int* width, int* height, int* x, int* y) {
  const int read = std::sscanf(text, "%dx%d+%d+%d", width, height, x, y);
  return (read == 2 || read == 4) && *width > 0 && *height > 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReferenceToolkit(&argc, &argv);
  int width = 0;
  int height = 0;
  int x = -1;
  int y = -1;
  if (argc < 3 || (argc - 3) % 4 != 0 || !ReadSize(argv[1], &width, &height, &x, &y)) {
    std::fprintf(stderr, "uso: %s ANCHOxALTO PAGINA [TECLAS TITULO ANCHOxALTO PAGINA]...\n",
                 argv[0]);
    return 2;
  }
  for (int i = 3; i + 3 < argc; i += 4) {
    Command command;
    command.keys = argv[i];
    if (std::strcmp(argv[i + 1], "-") != 0) command.title = argv[i + 1];
    if (!ReadSize(argv[i + 2], &command.width, &command.height, &command.x, &command.y)) {
      std::fprintf(stderr, "%s: tamaño no válido %s\n", argv[0], argv[i + 2]);
      return 2;
    }
    command.uri = argv[i + 3];
    commands.push_back(command);
  }

  ReferenceEngine(false);
  GtkWidget* view = ReferenceView();
  main_view = WEBKIT_WEB_VIEW(view);
  GtkWidget* window = ReferenceWindow("Referencia ventanas", view, width, height);
  if (x >= 0) gtk_window_move(GTK_WINDOW(window), x, y);
  g_signal_connect(window, "delete-event", G_CALLBACK(Quit), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(ShowWhenFinished), window);
  g_signal_connect(view, "decide-policy", G_CALLBACK(HearChosenPages), nullptr);
  webkit_web_view_load_uri(main_view, argv[2]);
  gtk_main();
  EndRun(view);
  return 0;
}
