/*
 * Shows a busy pointer over the program's windows for as long as at least one WaitFeedback object
 * exists. The first object covers the mapped toplevels and their child windows, and a hook on the
 * "map" signal covers toplevels that appear later. Cursor changes made meanwhile are recorded
 * rather than shown, and the last object to go puts the recorded cursors back. All of this shares
 * one static state.
 */
#include "wait_feedback.h"

#include <gtk/gtk.h>

#include <map>

namespace orvando {

namespace {

// One window under the busy pointer: the pointer to give back when the waits are over, and
// the handler that keeps the busy one in place when the window asks for another meanwhile.
struct Covered {
  // Holds its own reference; null means the window had no cursor of its own and takes its
  // parent's.
  GdkCursor* wanted = nullptr;
  gulong handler = 0;
};

struct Feedback {
  int pending = 0;
  GdkCursor* busy = nullptr;
  // Every window covered, children included; each holds a reference on its key.
  std::map<GdkWindow*, Covered> covered;
  gulong map_hook = 0;
  // True while SetBusy runs: the notification arrives inside the call and must not be taken for
  // the window's own request.
  bool setting = false;
};

Feedback& State() {
  static Feedback state;
  return state;
}

void SetBusy(GdkWindow* window) {
  Feedback& state = State();
  state.setting = true;
  gdk_window_set_cursor(window, state.busy);
  state.setting = false;
}

// If a window asks for a text cursor during a wait, that becomes its wanted one, the busy one
// returns at once, and End later sets the text cursor.
void OnCursorChanged(GdkWindow* window, GParamSpec*, gpointer) {
  Feedback& state = State();
  if (state.setting) return;
  auto it = state.covered.find(window);
  if (it == state.covered.end()) return;
  GdkCursor* asked = gdk_window_get_cursor(window);
  if (asked == state.busy) return;
  if (it->second.wanted) g_object_unref(it->second.wanted);
  it->second.wanted = asked ? GDK_CURSOR(g_object_ref(asked)) : nullptr;
  SetBusy(window);
}

void Cover(GdkWindow* window) {
  Feedback& state = State();
  // A second covering would record the busy pointer as the wanted one.
  if (!window || gdk_window_is_destroyed(window) || state.covered.count(window)) return;
  Covered entry;
  if (GdkCursor* current = gdk_window_get_cursor(window)) {
    entry.wanted = GDK_CURSOR(g_object_ref(current));
  }
  entry.handler =
      g_signal_connect(window, "notify::cursor", G_CALLBACK(OnCursorChanged), nullptr);
  state.covered.emplace(GDK_WINDOW(g_object_ref(window)), entry);
  SetBusy(window);
  GList* children = gdk_window_get_children(window);
  for (GList* child = children; child; child = child->next) Cover(GDK_WINDOW(child->data));
  g_list_free(children);
}

void CoverToplevel(GtkWidget* widget) {
  // The hook fires for widgets of other kinds too; a toplevel not yet mapped is left to it.
  if (!GTK_IS_WINDOW(widget) || !gtk_widget_get_mapped(widget)) return;
  Cover(gtk_widget_get_window(widget));
}

// A window that appears while a wait is pending shows the busy pointer at once.
gboolean OnMap(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer) {
  if (n_values > 0 && State().pending > 0) {
    if (auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]))) {
      CoverToplevel(widget);
    }
  }
  return TRUE;  // stays installed
}

void Begin() {
  Feedback& state = State();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  state.busy = gdk_cursor_new_from_name(display, "progress");
  if (!state.busy) return;
  state.map_hook = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnMap,
                                              nullptr, nullptr);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* window = toplevels; window; window = window->next) {
    CoverToplevel(GTK_WIDGET(window->data));
  }
  g_list_free(toplevels);
}

void End() {
  Feedback& state = State();
  if (state.map_hook) {
    g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), state.map_hook);
    state.map_hook = 0;
  }
  // Emptied before restoring, so a cursor change from here on finds no entry and cannot bring the
  // busy pointer back.
  std::map<GdkWindow*, Covered> covered;
  covered.swap(state.covered);
  for (auto& [window, entry] : covered) {
    g_signal_handler_disconnect(window, entry.handler);
    if (!gdk_window_is_destroyed(window)) gdk_window_set_cursor(window, entry.wanted);
    if (entry.wanted) g_object_unref(entry.wanted);
    g_object_unref(window);
  }
  if (state.busy) g_object_unref(state.busy);
  state.busy = nullptr;
}

}  // namespace

WaitFeedback::WaitFeedback() {
  // With two overlapping waits the count goes 0, 1, 2, 1, 0: Begin runs on the first step and End
  // on the last.
  if (State().pending++ == 0) Begin();
}

WaitFeedback::~WaitFeedback() {
  if (--State().pending == 0) End();
}

int WaitFeedback::Pending() { return State().pending; }

}  // namespace orvando
