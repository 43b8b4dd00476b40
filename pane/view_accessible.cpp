#include "view_accessible.h"

#include <atk/atk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "callback_guard.h"

namespace orvando {

namespace {

// The view an accessible object stands for, kept on the object while the view's pane lives.
constexpr char kViewKey[] = "orvando-view";

struct StateRow {
  AtkStateType state;
  gboolean (*holds)(GtkWidget*);
};

// The states the toolkit gives every widget's object, each while the view's widget is so. A
// reader calls an object without the first two unusable ("grayed").
constexpr StateRow kStates[] = {
    /* state               holds while the widget */
    {ATK_STATE_ENABLED, gtk_widget_is_sensitive},    {ATK_STATE_SENSITIVE, gtk_widget_is_sensitive},
    {ATK_STATE_VISIBLE, gtk_widget_get_visible},     {ATK_STATE_SHOWING, gtk_widget_get_mapped},
    {ATK_STATE_FOCUSABLE, gtk_widget_get_can_focus}, {ATK_STATE_FOCUSED, gtk_widget_has_focus},
};

// The class of the engine's objects for its views, once the first one is known.
AtkObjectClass* view_class = nullptr;
// Embedding as it was before the program's, which it goes on to do first.
void (*embed_before)(AtkSocket*, const gchar*) = nullptr;

AtkStateSet* ViewStates(AtkObject* object) {
  // What every object has (focused while it is the focus tracker's), from the root class.
  auto* root = static_cast<AtkObjectClass*>(g_type_class_peek(ATK_TYPE_OBJECT));
  AtkStateSet* states = root->ref_state_set(object);
  Guarded([&] {
    auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(object), kViewKey));
    if (view == nullptr) {
      atk_state_set_add_state(states, ATK_STATE_DEFUNCT);  // its view has gone
      return;
    }
    for (const StateRow& row : kStates) {
      if (row.holds(view)) atk_state_set_add_state(states, row.state);
    }
  });
  return states;
}

// Each time the engine embeds its web process's tree in a view's object, the bridge to
// assistive technologies points that object's class at the embedded tree's states, which its
// root, a mere holder, reports as none a widget in use has. The view's own states answer again.
void Embed(AtkSocket* socket, const gchar* plug) {
  if (embed_before != nullptr) embed_before(socket, plug);
  Guarded([&] {
    if (ATK_OBJECT_GET_CLASS(socket) == view_class) view_class->ref_state_set = ViewStates;
  });
}

// The engine's object class answers with the view's states from now on. Every socket embeds
// through the socket class's own function, which the bridge replaces with its own in the
// toolkit's initialisation, before any view exists.
void AnswerForViews(AtkObject* object) {
  view_class = ATK_OBJECT_GET_CLASS(object);
  view_class->ref_state_set = ViewStates;
  auto* sockets = static_cast<AtkSocketClass*>(g_type_class_peek(ATK_TYPE_SOCKET));
  if (sockets->embed != Embed) {
    embed_before = sockets->embed;
    sockets->embed = Embed;
  }
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

ViewAccessible::ViewAccessible(WebKitWebView* view) : view_(view) {
  // The engine's object takes the view's parent as its own when it is made, so it is asked for
  // only once the view is in its window: a reader finds the window by walking up from it.
  AtkObject* object = gtk_widget_get_accessible(GTK_WIDGET(view_));
  g_object_set_data(G_OBJECT(object), kViewKey, view_);
  AnswerForViews(object);
  Rename();
}

ViewAccessible::~ViewAccessible() {
  g_object_set_data(G_OBJECT(gtk_widget_get_accessible(GTK_WIDGET(view_))), kViewKey, nullptr);
}

void ViewAccessible::Rename() {
  const gchar* title = webkit_web_view_get_title(view_);
  std::string name = title != nullptr ? title : "";
  if (Blank(name)) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    const gchar* caption =
        GTK_IS_WINDOW(window) ? gtk_window_get_title(GTK_WINDOW(window)) : nullptr;
    name = caption != nullptr ? caption : "";
  }
  AtkObject* object = gtk_widget_get_accessible(GTK_WIDGET(view_));
  const gchar* old = atk_object_get_name(object);
  if (name != (old != nullptr ? old : "")) atk_object_set_name(object, name.c_str());
}

}  // namespace orvando
