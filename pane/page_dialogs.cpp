#include "page_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <glibmm/main.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callback_guard.h"

namespace orvando {

std::string ReadableMessage(std::string_view message) {
  // Only the beginning is looked at, however long the message: no character takes more than
  // four bytes, so the prefix holds every character that can be shown, and what the cut spoils
  // at its end lies beyond them.
  const std::size_t look = std::min(message.size(), kMessageChars * 4 + 4);
  gchar* valid = g_utf8_make_valid(message.data(), static_cast<gssize>(look));
  std::string shown;
  std::size_t chars = 0;
  int lines = 1;
  const char* p = valid;
  for (; *p != '\0'; p = g_utf8_next_char(p)) {
    if (chars == kMessageChars) break;
    if (*p == '\n' && ++lines > kMessageLines) break;
    ++chars;
  }
  shown.assign(valid, static_cast<std::size_t>(p - valid));
  const bool cut = *p != '\0' || look < message.size();
  g_free(valid);
  if (cut) {
    while (!shown.empty() && g_ascii_isspace(shown.back())) shown.pop_back();
    shown += kEllipsis;
  }
  return shown;
}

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

PageDialogs::PageDialogs(WebKitWebView* view) : view_(view) {}

PageDialogs::~PageDialogs() {
  flood_call_.disconnect();
  Finish(false, nullptr);
  CloseChooser(false);
}

bool PageDialogs::HoldsProcess() const { return hold_.Holds(QuestionHold::Clock::now()); }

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
    hold_.Answered(QuestionHold::Clock::now(),
                   webkit_web_view_get_is_web_process_responsive(view_));
  }
  if (GtkWidget* window = window_) {
    window_ = nullptr;
    entry_ = nullptr;
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(window);
  }
}

// The program's own small dialog for a page's alert, confirm or prompt: Spanish buttons, and
// modal for no other window, so that the person can still use every window and its menu.
GtkWidget* PageDialogs::MakeWindow(GtkWidget* parent, WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* window = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(window), "Mensaje de la página");
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // In a window group of its own, modal within it: the window manager hands the keyboard to
  // the question whenever the person turns to its window, and the toolkit's grab holds no
  // other window, its own window's menu included. The program's keys typed at the question go
  // on to that window (see OnQuestionKey).
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(window));
  g_object_unref(group);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(window), "Cancelar", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(window), "Aceptar", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(window));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  const std::string message = ReadableMessage(webkit_script_dialog_get_message(dialog));
  GtkWidget* label = gtk_label_new(message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // A word longer than the line is broken where it reaches the edge.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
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
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnQuestionKey), this);
  gtk_widget_show_all(window);
  return window;
}

// The engine's own dialogs are modal and hold the page's web process until they are answered.
// The program answers alerts at once and shows their message; a confirm or a prompt waits for
// the person in a dialog of the program's, which every navigation of the pane closes as
// dismissed. A window not yet on the screen (its first page is still loading) would hide the
// question, and a page the pane is leaving is no longer the person's: their questions are
// answered as dismissed. A page may not keep the person on it: leaving is always confirmed.
// And a page that raises many gets no more shown.
int PageDialogs::OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, void* data) {
  auto* self = static_cast<PageDialogs*>(data);
  return Guarded(
      [&]() -> int {
        const auto type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
          webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
          return TRUE;
        }
        GtkWindow* parent = ShownWindowOf(view);
        if (self->leaving_ || parent == nullptr || self->shown_ >= kDialogsPerPage) {
          // Unanswered, a confirm returns false and a prompt null: both dismissed.
          self->AnsweredUnseen();
          return TRUE;
        }
        ++self->shown_;
        self->Finish(false, nullptr);
        if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
          self->pending_ = webkit_script_dialog_ref(dialog);
          self->hold_.Asked();
        }
        self->window_ = self->MakeWindow(GTK_WIDGET(parent), dialog);
        return TRUE;
      },
      []() -> int { return TRUE; });
}

void PageDialogs::AnsweredUnseen() {
  if (!flood_.AnsweredUnseen(DialogFlood::Clock::now()) || !on_flood_) return;
  // From the main loop: the engine is in the middle of asking the program.
  flood_call_.disconnect();
  flood_call_ = Glib::signal_idle().connect([this] {
    Guarded([this] {
      if (flood_.Flooding() && on_flood_) on_flood_();
    });
    return false;
  });
}

// A new page: the old one's dialog goes with it, and the count starts again. A navigation
// given up before its page committed leaves the old page, which is the person's again.
void PageDialogs::OnLoadChanged(WebKitWebView* view, int event, void* data) {
  auto* self = static_cast<PageDialogs*>(data);
  if (event == WEBKIT_LOAD_FINISHED && !webkit_web_view_is_loading(view)) self->leaving_ = false;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->Finish(false, nullptr);
  self->CloseChooser(false);
  self->shown_ = 0;
  self->leaving_ = false;
  self->flood_.NewPage();
  self->flood_call_.disconnect();
  self->hold_.Released();
}

// The page's dialogs go with its web process.
void PageDialogs::OnTerminated(WebKitWebView*, int, void* data) {
  auto* self = static_cast<PageDialogs*>(data);
  self->Finish(false, nullptr);
  self->CloseChooser(false);
  self->leaving_ = false;
  self->flood_.NewPage();
  self->flood_call_.disconnect();
  self->hold_.Released();
}

void PageDialogs::OnResponsive(WebKitWebView* view, void*, void* data) {
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    static_cast<PageDialogs*>(data)->hold_.Responsive();
  }
}

// The page policy has let the request through (the person clicked in the pane just before).
// The engine's own chooser is modal: it would keep the person from every window and from the
// menu, Salir included. The program's is modal for nothing, and stands over the pane, below the
// window's menu bar. A window not on the screen gets no chooser.
int PageDialogs::OnFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, void* data) {
  auto* self = static_cast<PageDialogs*>(data);
  GtkWindow* parent = ShownWindowOf(view);
  self->CloseChooser(false);
  if (parent == nullptr) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      "Elegir un archivo", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "Cancelar", GTK_RESPONSE_CANCEL,
      "Abrir", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  int x = 0;
  int y = 0;
  GdkWindow* pane = gtk_widget_get_window(GTK_WIDGET(view));
  if (pane != nullptr && gtk_widget_get_realized(GTK_WIDGET(view))) {
    gdk_window_get_origin(pane, &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
    if (!gtk_widget_get_has_window(GTK_WIDGET(view))) {
      x += allocation.x;
      y += allocation.y;
    }
    gtk_window_move(GTK_WINDOW(chooser), std::max(0, x), std::max(0, y));
  }
  self->request_ = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
  self->chooser_ = chooser;
  g_signal_connect(chooser, "response", G_CALLBACK(OnChooserResponse), self);
  g_signal_connect(chooser, "destroy", G_CALLBACK(OnChooserDestroyed), self);
  gtk_widget_show(chooser);
  return TRUE;
}

// Answers the page's request (with the chosen files, or none) and takes the chooser down.
void PageDialogs::CloseChooser(bool accepted) {
  if (WebKitFileChooserRequest* request = request_) {
    request_ = nullptr;
    GSList* files =
        accepted && chooser_ ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser_)) : nullptr;
    if (files != nullptr) {
      std::vector<const gchar*> names;
      for (GSList* f = files; f != nullptr; f = f->next) {
        names.push_back(static_cast<const gchar*>(f->data));
      }
      names.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, names.data());
      g_slist_free_full(files, g_free);
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
  }
  if (GtkWidget* chooser = chooser_) {
    chooser_ = nullptr;
    g_signal_handlers_disconnect_by_data(chooser, this);
    gtk_widget_destroy(chooser);
  }
}

void PageDialogs::OnChooserResponse(GtkWidget*, int response, void* data) {
  Guarded([&] { static_cast<PageDialogs*>(data)->CloseChooser(response == GTK_RESPONSE_ACCEPT); });
}

void PageDialogs::OnChooserDestroyed(GtkWidget*, void* data) {
  Guarded([&] {
    auto* self = static_cast<PageDialogs*>(data);
    self->chooser_ = nullptr;
    self->CloseChooser(false);
  });
}

void PageDialogs::OnResponse(GtkWidget*, int response, void* data) {
  Guarded([&] {
    auto* self = static_cast<PageDialogs*>(data);
    const std::string text = self->entry_ ? gtk_entry_get_text(GTK_ENTRY(self->entry_)) : "";
    self->Finish(response == GTK_RESPONSE_OK, text.c_str());
  });
}

// The window manager keeps the keyboard on the question while it is up, also when the person
// turns to its window. The keys that are the program's there (Alt with a letter, F10) go on to
// that window, whose menu takes them: its commands stay at hand, and choosing one takes the
// question down.
int PageDialogs::OnQuestionKey(GtkWidget* window, GdkEventKey* event, void*) {
  const bool programs = (event->state & GDK_MOD1_MASK) != 0 || event->keyval == GDK_KEY_F10;
  if (!programs) return FALSE;
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(window));
  return parent != nullptr &&
         Guarded([&]() -> gboolean { return gtk_window_activate_key(parent, event); },
                 []() -> gboolean { return FALSE; });
}

// Gone with its parent window.
void PageDialogs::OnDestroyed(GtkWidget*, void* data) {
  Guarded([&] {
    auto* self = static_cast<PageDialogs*>(data);
    self->window_ = nullptr;
    self->entry_ = nullptr;
    self->Finish(false, nullptr);
  });
}

}  // namespace orvando
