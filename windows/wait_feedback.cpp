#include "wait_feedback.h"

#include <gtk/gtk.h>

#include <vector>

#include "callback_guard.h"
#include "gobject_ptr.h"

namespace orvando {

namespace {

// The busy pointer is set as each window's pointer for the pointing device, which the toolkit
// shows before the window's own pointer: the pane keeps changing its own as the page under it
// changes, and gets it back untouched when the waits are over.
struct Feedback {
  int pending = 0;
  GObjectPtr<GdkCursor> busy;
  GdkDevice* pointer = nullptr;
  // Every window covered, children included.
  std::vector<GObjectPtr<GdkWindow>> covered;
  gulong map_hook = 0;
};

Feedback& State() {
  static Feedback state;
  return state;
}

void Cover(GdkWindow* window) {
  Feedback& state = State();
  if (!window || gdk_window_is_destroyed(window)) return;
  for (const GObjectPtr<GdkWindow>& done : state.covered) {
    if (done.get() == window) return;
  }
  // Made when the first window is covered: loading the pointer theme costs milliseconds, and
  // the home page's wait at start-up has no window to cover until its page is complete.
  if (!state.busy) {
    state.busy.reset(gdk_cursor_new_from_name(gdk_window_get_display(window), "progress"));
  }
  if (!state.busy) return;
  state.covered.push_back(GObjectPtr<GdkWindow>::Share(window));
  gdk_window_set_device_cursor(window, state.pointer, state.busy.get());
  GList* children = gdk_window_get_children(window);
  for (GList* child = children; child; child = child->next) Cover(GDK_WINDOW(child->data));
  g_list_free(children);
}

void CoverToplevel(GtkWidget* widget) {
  if (!GTK_IS_WINDOW(widget) || !gtk_widget_get_mapped(widget)) return;
  Cover(gtk_widget_get_window(widget));
}

// A window that appears while a wait is pending shows the busy pointer at once.
gboolean OnMap(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer) {
  Guarded([&] {
    if (n_values > 0 && State().pending > 0 && State().pointer) {
      if (auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]))) {
        CoverToplevel(widget);
      }
    }
  });
  return TRUE;  // stays installed
}

void Begin() {
  Feedback& state = State();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  state.pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!state.pointer) return;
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
  std::vector<GObjectPtr<GdkWindow>> covered;
  covered.swap(state.covered);
  for (const GObjectPtr<GdkWindow>& window : covered) {
    if (!gdk_window_is_destroyed(window.get())) {
      gdk_window_set_device_cursor(window.get(), state.pointer, nullptr);
    }
  }
  state.busy.reset();
  state.pointer = nullptr;
}

}  // namespace

WaitFeedback::WaitFeedback() {
  if (State().pending++ == 0) Begin();
}

WaitFeedback::~WaitFeedback() {
  if (--State().pending == 0) End();
}

}  // namespace orvando
