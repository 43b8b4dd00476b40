#include "page_policy.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

#include "callback_guard.h"
#include "external_links.h"
#include "gobject_ptr.h"
#include "web_process_extension.h"

namespace orvando {

// The engine's type of every permission request it defines here. One handler answers them all
// from this table; the answer of a type not listed is kDeny.
const PermissionRow kPermissions[] = {
    /* kind                       type of the request                                  answer */
    {"geolocalización", webkit_geolocation_permission_request_get_type, Answer::kDeny},
    {"notificaciones", webkit_notification_permission_request_get_type, Answer::kDeny},
    {"cámara y micrófono", webkit_user_media_permission_request_get_type, Answer::kDeny},
    {"lista de dispositivos", webkit_device_info_permission_request_get_type, Answer::kDeny},
    {"portapapeles", webkit_clipboard_permission_request_get_type, Answer::kDeny},
    {"captura del puntero", webkit_pointer_lock_permission_request_get_type, Answer::kDeny},
    {"claves de contenido protegido", webkit_media_key_system_permission_request_get_type,
     Answer::kDeny},
    {"instalar complementos de medios",
     webkit_install_missing_media_plugins_permission_request_get_type, Answer::kDeny},
    {"datos de otros sitios", webkit_website_data_access_permission_request_get_type,
     Answer::kDeny},
};
const std::size_t kPermissionCount = std::size(kPermissions);

namespace {

std::string SchemeOf(std::string_view address) {
  const std::string text(address);
  gchar* scheme = g_uri_parse_scheme(text.c_str());
  std::string result = scheme ? scheme : "";
  g_free(scheme);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return result;
}

}  // namespace

bool MayShow(std::string_view address, Place place) {
  const std::string scheme = SchemeOf(address);
  if (scheme.empty()) return false;
  for (const SchemeRow& row : kSchemes) {
    if (row.scheme != scheme) continue;
    const bool allowed = place == Place::kTopLevel ? row.top_level : row.frame;
    if (allowed && place == Place::kTopLevel && scheme == "about") {
      return g_ascii_strcasecmp(std::string(address).c_str(), "about:blank") == 0;
    }
    return allowed;
  }
  return false;
}

bool IsWebAddress(std::string_view address) {
  const std::string text(address);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const gchar* host = g_uri_get_host(uri);
  const bool has_host = host != nullptr && *host != '\0';
  g_uri_unref(uri);
  const std::string scheme = SchemeOf(address);
  return has_host && (scheme == "http" || scheme == "https");
}

Answer PermissionAnswer(GType request_type) {
  for (const PermissionRow& row : kPermissions) {
    if (g_type_is_a(request_type, row.type())) return row.answer;
  }
  return Answer::kDeny;
}

namespace {

// A download the page asks for is never saved: the program writes nothing to disk.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  Guarded([download] { webkit_download_cancel(download); });
}

}  // namespace

void ApplyContextPolicy(WebKitWebContext* context) {
  static const bool applied = [context] {
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    return true;
  }();
  (void)applied;
}

PagePolicy::PagePolicy(WebKitWebView* view) : view_(view) {
  ApplyContextPolicy(webkit_web_view_get_context(view_));
  // Nothing dropped on a pane is shown: no file, folder or address of any kind.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
}

PagePolicy::~PagePolicy() = default;

void PagePolicy::ProgramNavigates(std::string_view address, Shown shown) {
  state_.program_navigates = true;
  state_.program_address = address;
  state_.program_shown = shown;
}

namespace {

NavigationKind KindOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::kHistory;
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::kPage;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      break;
  }
  return NavigationKind::kOther;
}

}  // namespace

int AutoplayPolicyOf(Sound sound) {
  return sound == Sound::kAtOnce ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND;
}

// Whether the navigation is the one the program has just asked for, which it then no longer
// waits for. A page's script may navigate as the program does (to an address, back, forward,
// again); a page that does so before the engine has asked about the program's own gets its
// address wrong, or its kind, and is the page's.
Shown ShownBy(ViewState& state, const Navigation& navigation) {
  if (!state.program_navigates || navigation.user_gesture) return Shown::kByPage;
  const bool matches = state.program_address.empty() ? navigation.kind == NavigationKind::kHistory
                                                     : navigation.kind == NavigationKind::kOther &&
                                                           state.program_address == navigation.uri;
  if (!matches) return Shown::kByPage;
  state.program_navigates = false;
  return state.program_shown;
}

namespace page_signals {

// Every navigation, whatever starts it, of the page or of one of its frames. The engine does
// not say here which of the two it is: a scheme allowed nowhere is refused now, one allowed in
// frames alone is refused at the top level when its response comes. What the engine cannot
// show it would download; that is refused too.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, int type, gpointer data) {
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (!uri || (!MayShow(uri, Place::kTopLevel) && !MayShow(uri, Place::kFrame))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // The document this navigation brings gets its sound rule with it.
      const Shown shown =
          ShownBy(*static_cast<ViewState*>(data),
                  Navigation{webkit_navigation_action_is_user_gesture(action) != FALSE,
                             KindOf(webkit_navigation_action_get_navigation_type(action)), uri});
      const GObjectPtr<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies(
          "autoplay", static_cast<WebKitAutoplayPolicy>(AutoplayPolicyOf(SoundOf(shown))),
          nullptr));
      webkit_policy_decision_use_with_policies(decision, policies.get());
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // "create" decides, and opens nothing inside the program.
      return FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      const Place place = webkit_response_policy_decision_is_main_frame_main_resource(response)
                              ? Place::kTopLevel
                              : Place::kFrame;
      const bool shows = webkit_response_policy_decision_is_mime_type_supported(response);
      if (place == Place::kTopLevel) {
        WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
        const gchar* type = answer ? webkit_uri_response_get_mime_type(answer) : nullptr;
        static_cast<ViewState*>(data)->refused_type = !shows && type ? type : "";
      }
      if (!uri || !MayShow(uri, place) || !shows) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// A page that asks for a new window gets none inside the program. A web link the person
// clicked opens in the system's browser, once per click; nothing else is opened.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  if (webkit_navigation_action_is_user_gesture(action)) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && IsWebAddress(uri)) static_cast<ViewState*>(data)->hand_over.HandOver(uri);
  }
  return nullptr;
}

// The program has no print command, and the engine's print dialog is modal: refused.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (PermissionAnswer(G_OBJECT_TYPE(request)) == Answer::kAllow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The window keeps its frame and its size.
gboolean OnEnterFullscreen(WebKitWebView*, gpointer) { return TRUE; }

namespace {
bool Shown(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top);
}
}  // namespace

// Credentials asked for while the window is not yet on the screen would be asked where nobody
// sees them, and hold the window hidden: none are given, and the site's own page for the
// refusal shows. A window on the screen shows the engine's own request inside the pane.
gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
  if (Shown(view)) return FALSE;
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

// A page may ask for files only in answer to a click of the person's in the pane, once per
// click: never for a key (a page can take any key the person types into it for leave), never
// for an event the program made up. The engine's own chooser never shows; the page's dialogs
// put up the program's, which is modal for nothing.
gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  if (state->click_unused) {
    state->click_unused = false;
    return FALSE;
  }
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// The engine refused an address of a local scheme inside the web process, without asking: the
// address is kept only when it is one no pane shows at the top level, by the same table as every
// other navigation, and only the pane's handling of the process's end reads it.
gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), engine::kLocalAddressRefused) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
    return TRUE;
  const gchar* address = g_variant_get_string(parameters, nullptr);
  if (!MayShow(address, Place::kTopLevel)) static_cast<ViewState*>(data)->refused_address = address;
  return TRUE;
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  state->hand_over.PersonActed();
  state->click_unused = event->type == GDK_BUTTON_PRESS && !event->send_event;
  return FALSE;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  state->hand_over.PersonActed();
  state->click_unused = false;
  return FALSE;
}

gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, int, int, guint time, gpointer) {
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean OnDragDrop(GtkWidget*, GdkDragContext* context, int, int, guint time, gpointer) {
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace page_signals

}  // namespace orvando
