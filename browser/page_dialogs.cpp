#include "page_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace orvando {

namespace {

// The window the view is in, when it is on the screen.
GtkWindow* ShownWindowOf(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top) || !gtk_widget_get_visible(top)) {
    return nullptr;
  }
  return GTK_WINDOW(top);
}

}  // namespace

PageDialogs::PageDialogs(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
}

PageDialogs::~PageDialogs() {
  g_signal_handlers_disconnect_by_data(view_, this);
  Finish(false, nullptr);
}

// Answers the pending question (accepted with the entry's text, or dismissed) and takes the
// program's window down.
void PageDialogs::Finish(bool accepted, const char* text) {
  if (WebKitScriptDialog* dialog = pending_) {
    pending_ = nullptr;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        if (accepted) webkit_script_dialog_prompt_set_text(dialog, text ? text : "");
        break;
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        break;
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
  if (GtkWidget* window = window_) {
    window_ = nullptr;
    entry_ = nullptr;
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(window);
  }
}

// The program's own small dialog for a page's alert, confirm or prompt: Spanish buttons, and
// modal for nothing, so that the person can still use every window and its menu.
GtkWidget* PageDialogs::MakeWindow(GtkWidget* parent, WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* window = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(window), "Mensaje de la página");
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(window), "Cancelar", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(window), "Aceptar", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(window));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  GtkWidget* label = gtk_label_new(webkit_script_dialog_get_message(dialog));
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry_ = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry_), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
    gtk_box_pack_start(GTK_BOX(area), entry_, FALSE, FALSE, 0);
  }
  g_signal_connect(window, "response", G_CALLBACK(OnResponse), this);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroyed), this);
  gtk_widget_show_all(window);
  return window;
}

// The engine's own dialogs are modal and hold the page's web process until they are answered.
// The program answers alerts at once and shows their message; a confirm or a prompt waits for
// the person in a dialog of the program's, which every navigation of the pane closes as
// dismissed. A window not yet on the screen (its first page is still loading) would hide the
// question: it is answered as dismissed. A page may not keep the person on it: leaving is
// always confirmed. And a page that raises many gets no more shown.
int PageDialogs::OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, void* data) {
  auto* self = static_cast<PageDialogs*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }
  GtkWindow* parent = ShownWindowOf(view);
  if (parent == nullptr || self->shown_ >= kDialogsPerPage) return TRUE;
  ++self->shown_;
  self->Finish(false, nullptr);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) self->pending_ = webkit_script_dialog_ref(dialog);
  self->window_ = self->MakeWindow(GTK_WIDGET(parent), dialog);
  return TRUE;
}

// A new page: the old one's dialog goes with it, and the count starts again.
void PageDialogs::OnLoadChanged(WebKitWebView*, int event, void* data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<PageDialogs*>(data);
  self->Finish(false, nullptr);
  self->shown_ = 0;
}

// The page's dialog goes with its web process.
void PageDialogs::OnTerminated(WebKitWebView*, int, void* data) {
  static_cast<PageDialogs*>(data)->Finish(false, nullptr);
}

void PageDialogs::OnResponse(GtkWidget*, int response, void* data) {
  auto* self = static_cast<PageDialogs*>(data);
  const std::string text = self->entry_ ? gtk_entry_get_text(GTK_ENTRY(self->entry_)) : "";
  self->Finish(response == GTK_RESPONSE_OK, text.c_str());
}

// Gone with its parent window.
void PageDialogs::OnDestroyed(GtkWidget*, void* data) {
  auto* self = static_cast<PageDialogs*>(data);
  self->window_ = nullptr;
  self->entry_ = nullptr;
  self->Finish(false, nullptr);
}

}  // namespace orvando
