/*
 * Drives and observes the dialogs that pages raise. A hook on GTK's "show" signal counts them as
 * they appear, while the free functions look at those still visible, so a dialog that closes again
 * at once is missed by the second but not by the first. The fixture's helpers bring a section
 * window to the point of asking, then feed it input while pumping the main loop.
 */
#include "page_policy_fixture.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "process_tools.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

// Counts every dialog of the program's for a page that ever showed, however briefly.
gboolean CountShownDialog(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  // For an emission hook, values[0] is the instance emitting the signal, here whichever widget is
  // being shown.
  auto* widget = g_value_get_object(&values[0]);
  if (GTK_IS_WINDOW(widget)) {
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    if (title && std::string(title) == kDialogTitle) ++*static_cast<int*>(data);
  }
  // Returning FALSE would remove the hook after its first call, and later dialogs would go
  // uncounted.
  return TRUE;
}

}  // namespace

std::vector<Gtk::Window*> PageDialogs() {
  std::vector<Gtk::Window*> dialogs;
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    // Hidden toplevels stay in GTK's list, so the title alone would also match a dialog not on the
    // screen.
    if (window->get_visible() && window->get_title() == kDialogTitle) dialogs.push_back(window);
  }
  return dialogs;
}

std::vector<std::string> ButtonLabels(Gtk::Window& dialog) {
  std::vector<std::string> labels;
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.gobj()), response);
    // A response without a button adds no label, so the result can hold fewer than two entries.
    if (button && GTK_IS_BUTTON(button))
      labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
  }
  return labels;
}

Gtk::Widget* AcceptButton(Gtk::Window& dialog) {
  GtkWidget* button =
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.gobj()), GTK_RESPONSE_OK);
  return button ? Glib::wrap(button) : nullptr;
}

void PagePolicyTest::SetUp() {
  FaultPagesTest::SetUp();
  const guint show = g_signal_lookup("show", GTK_TYPE_WIDGET);
  // Hooked on GtkWidget's signal, this sees every widget shown in the process; the callback does
  // the filtering.
  show_hook_ = g_signal_add_emission_hook(show, 0, CountShownDialog, &dialogs_shown, nullptr);
}

void PagePolicyTest::TearDown() {
  // The hook holds the address of this fixture's counter, so it must be gone before the fixture
  // is.
  g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), show_hook_);
  FaultPagesTest::TearDown();
}

bool PagePolicyTest::UsedUntilUnresponsive(
    const std::vector<std::pair<Gtk::Window*, WebKitPane*>>& used, WebKitPane* watched,
    const int& terminations) {
  return PumpUntil(
      [&] {
        for (const auto& [window, pane] : used) {
          const auto [x, y] = ScreenCentre(*Glib::wrap(GTK_WIDGET(pane->view())));
          // Button 5 is the wheel turned down, here three notches at the view's centre.
          RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                      "--repeat", "3", "5"},
                     5s);
          KeyTo(XidOf(*window), "Down Down");
          // The asking window's keys go to its question, which holds the keyboard: the key
          // is given to the watched pane's view itself, as the window would give it.
          if (pane == watched) GiveKey(pane, GDK_KEY_Down);
        }
        // Lets the main loop deliver this round's input before the state is read.
        PumpFor(500ms);
        return terminations > 0 || !webkit_web_view_get_is_web_process_responsive(watched->view());
      },
      30s);
}

SectionWindow* PagePolicyTest::SectionAsking(Visualizer& main) {
  SectionWindow* section = OpenSection(main, PageWindows().front());
  if (section == nullptr) {
    ADD_FAILURE() << "no section window";
    return nullptr;
  }
  ReturnsWithin(20s, "confirmar.html",
                [&] { LoadInPane(section->pane(), Page("confirmar.html")); });
  if (!PumpUntil([] { return !PageDialogs().empty(); }, 10s)) {
    ADD_FAILURE() << "no question showed";
    return nullptr;
  }
  return section;
}

void PagePolicyTest::GiveKey(WebKitPane* pane, guint keyval) {
  GtkWidget* view = GTK_WIDGET(pane->view());
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops the event's reference to its window, so the event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->key.keyval = keyval;
    // A keyval the keymap lacks gives count 0 and leaves keys null; the event then carries keycode
    // 0.
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
  g_free(keys);
}

}  // namespace orvando::testing
