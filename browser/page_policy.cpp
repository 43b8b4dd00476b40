#include "page_policy.h"

#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "external_links.h"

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
  webkit_download_cancel(download);
}

// What the rules keep for each view: the person's latest press, the page's dialogs.
struct ViewPolicy {
  WebKitWebView* view = nullptr;
  HandOverAllowance hand_over;
  // Script dialogs the page has raised since it was committed.
  int dialogs = 0;
  // A question of the page waiting for the person's answer, and the program's dialog that asks
  // it (or shows an alert's message, which needs no answer).
  WebKitScriptDialog* pending = nullptr;
  GtkWidget* window = nullptr;
};

constexpr const char* kPolicyKey = "orvando-page-policy";

std::vector<ViewPolicy*>& Policies() {
  static std::vector<ViewPolicy*> policies;
  return policies;
}

void OnDialogDestroyed(GtkWidget*, gpointer data);

// Answers the pending question (accepted with the entry's text, or dismissed) and takes the
// program's dialog down.
void Finish(ViewPolicy& policy, bool accepted, const char* text) {
  if (WebKitScriptDialog* dialog = policy.pending) {
    policy.pending = nullptr;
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
  if (GtkWidget* window = policy.window) {
    policy.window = nullptr;
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(OnDialogDestroyed),
                                         &policy);
    gtk_widget_destroy(window);
  }
}

void OnDialogDestroyed(GtkWidget*, gpointer data) {
  auto* policy = static_cast<ViewPolicy*>(data);
  policy->window = nullptr;  // gone with its parent window
  Finish(*policy, false, nullptr);
}

void OnDialogResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* policy = static_cast<ViewPolicy*>(data);
  auto* entry = static_cast<GtkEntry*>(g_object_get_data(G_OBJECT(dialog), "entry"));
  std::string text = entry ? gtk_entry_get_text(entry) : "";
  Finish(*policy, response == GTK_RESPONSE_OK, text.c_str());
}

void ForgetPolicy(gpointer data) {
  auto* policy = static_cast<ViewPolicy*>(data);
  auto& policies = Policies();
  policies.erase(std::remove(policies.begin(), policies.end(), policy), policies.end());
  Finish(*policy, false, nullptr);
  delete policy;
}

ViewPolicy& PolicyOf(WebKitWebView* view) {
  auto* policy = static_cast<ViewPolicy*>(g_object_get_data(G_OBJECT(view), kPolicyKey));
  if (policy == nullptr) {
    policy = new ViewPolicy;
    policy->view = view;
    g_object_set_data_full(G_OBJECT(view), kPolicyKey, policy, ForgetPolicy);
    Policies().push_back(policy);
  }
  return *policy;
}

// The window the view is in, when it is on the screen.
GtkWindow* ShownWindowOf(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top) || !gtk_widget_get_visible(top)) {
    return nullptr;
  }
  return GTK_WINDOW(top);
}

// The program's own small dialog for a page's alert, confirm or prompt: Spanish buttons, and
// modal for nothing, so that the person can still use every window and its menu.
GtkWidget* MakeDialog(ViewPolicy& policy, GtkWindow* parent, WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* window = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(window), "Mensaje de la página");
  gtk_window_set_transient_for(GTK_WINDOW(window), parent);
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
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(window), "entry", entry);
  }
  g_signal_connect(window, "response", G_CALLBACK(OnDialogResponse), &policy);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDialogDestroyed), &policy);
  gtk_widget_show_all(window);
  return window;
}

// The engine's own bound is checked inside the web process, and here it did not always act: a
// page allocating a gigabyte a second was ended at 1.1 GB in some runs and had grown past 4 GB
// in others. The program checks too, up to four times a second: every web process below it that
// holds more than the bound in memory is ended, which the panes take as a crash.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

// The kernel's short name of the process: at most 15 characters ("WebKitWebProces").
std::string NameOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The web processes the last walk of the program's process tree found, each with its memory
// figures' file kept open: every check is then one read per process. The tree is walked again
// when a pane commits a load or loses its web process (the engine makes its web
// processes for navigations), when a known one has gone, and every kWalkEveryChecks checks in
// any case. A walk reads a file for every thread of the program, some forty of them.
struct KnownWebProcess {
  pid_t pid;
  int statm;  // open on /proc/PID/statm; its reads fail once the process is gone
};
struct KnownWebProcesses {
  std::vector<KnownWebProcess> processes;
  bool walk_due = true;
  int checks_since_walk = 0;
};
constexpr int kWalkEveryChecks = 10;

KnownWebProcesses& Known() {
  static KnownWebProcesses known;
  return known;
}

std::vector<pid_t> FindWebProcesses() {
  std::vector<pid_t> found;
  std::vector<pid_t> pending = ChildrenOf(getpid());
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    // The engine's own processes start none of their own; only the sandbox's wrappers lead on.
    const std::string name = NameOf(pid);
    if (name.rfind("WebKitWebProces", 0) == 0) {
      found.push_back(pid);
      continue;
    }
    if (name.rfind("WebKit", 0) == 0) continue;
    for (pid_t child : ChildrenOf(pid)) pending.push_back(child);
  }
  return found;
}

void Rewalk(KnownWebProcesses& known) {
  for (const KnownWebProcess& process : known.processes) close(process.statm);
  known.processes.clear();
  for (pid_t pid : FindWebProcesses()) {
    const std::string path = "/proc/" + std::to_string(pid) + "/statm";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) known.processes.push_back({pid, fd});
  }
  known.walk_due = false;
  known.checks_since_walk = 0;
}

// The resident memory of the process, or -1 once it is gone.
long ResidentMegabytes(int statm) {
  char text[128];
  const ssize_t length = pread(statm, text, sizeof text - 1, 0);
  if (length <= 0) return -1;
  text[length] = '\0';
  long size = 0;
  long resident = 0;
  if (std::sscanf(text, "%ld %ld", &size, &resident) != 2) return -1;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

gboolean BoundWebProcesses(gpointer) {
  const auto bound = static_cast<long>(kMemoryLimitMegabytes * kMemoryKillThreshold);
  KnownWebProcesses& known = Known();
  if (known.walk_due || ++known.checks_since_walk >= kWalkEveryChecks) Rewalk(known);
  long headroom = bound;
  for (const KnownWebProcess& process : known.processes) {
    const long resident = ResidentMegabytes(process.statm);
    if (resident < 0) {
      known.walk_due = true;
    } else if (resident > bound) {
      kill(process.pid, SIGKILL);
      known.walk_due = true;
    } else {
      headroom = std::min(headroom, bound - resident);
    }
  }
  // A process at rest far below the bound is looked at once a second, not four times: each
  // check wakes the program.
  const double wait = std::clamp(headroom / kFastestGrowthMegabytesPerSecond, kMemoryPollMinSeconds,
                                 kMemoryPollMaxSeconds);
  g_timeout_add(static_cast<guint>(wait * 1000), BoundWebProcesses, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

WebKitWebContext* PolicyContext() {
  static WebKitWebContext* context = [] {
    // The shared web process is bounded: past the limit the engine frees what it can, and
    // past the kill threshold it ends the process.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kMemoryLimitMegabytes);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kMemoryKillThreshold);
    // Ephemeral: no cookies, cache or storage reach the disk, and nothing survives the run.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                              data, "memory-pressure-settings", memory,
                                              nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    // Every cookie is kept, for the run only: the site's own and those of the players and
    // widgets it embeds from other hosts, which work in their frames as on the host's pages.
    webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(c),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    // The site's pages run in a confined web process.
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    g_signal_connect(c, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    g_timeout_add(static_cast<guint>(kMemoryPollMinSeconds * 1000), BoundWebProcesses, nullptr);
    return c;
  }();
  return context;
}

WebKitWebsitePolicies* NewViewPolicies() {
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

void ApplyViewPolicy(WebKitWebView* view) {
  // Nothing dropped on a pane is shown: no file, folder or address of any kind.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  // A page's request for the whole screen fails as the page makes it; the engine's own
  // request for it (a video's button) is refused by OnEnterFullscreen.
  webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(view), FALSE);
  PolicyOf(view);
}

void CloseScriptDialogs(WebKitWebView* navigating) {
  for (ViewPolicy* policy : std::vector<ViewPolicy*>(Policies())) {
    if (policy->view == navigating || policy->pending != nullptr) Finish(*policy, false, nullptr);
  }
}

namespace page_signals {

// Every navigation, whatever starts it, of the page or of one of its frames. The engine does
// not say here which of the two it is: a scheme allowed nowhere is refused now, one allowed in
// frames alone is refused at the top level when its response comes. What the engine cannot
// show it would download; that is refused too.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, int type, gpointer) {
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
      return FALSE;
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
      if (!uri || !MayShow(uri, place) ||
          !webkit_response_policy_decision_is_mime_type_supported(response)) {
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
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  if (webkit_navigation_action_is_user_gesture(action)) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && IsWebAddress(uri)) PolicyOf(view).hand_over.HandOver(uri);
  }
  return nullptr;
}

// The engine's own dialogs are modal and hold the web process that every pane shares until
// they are answered. The program answers alerts at once and shows their message; a confirm or
// a prompt waits for the person in a dialog of the program's, which every navigation closes as
// dismissed. A window not yet on the screen (its first page is still loading) would hide the
// question: it is answered as dismissed. A page may not keep the person on it: leaving is
// always confirmed. And a page that raises many gets no more shown.
gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  ViewPolicy& policy = PolicyOf(view);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }
  GtkWindow* parent = ShownWindowOf(view);
  if (parent == nullptr || policy.dialogs >= kDialogsPerPage) return TRUE;
  ++policy.dialogs;
  Finish(policy, false, nullptr);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) policy.pending = webkit_script_dialog_ref(dialog);
  policy.window = MakeDialog(policy, parent, dialog);
  return TRUE;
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

// Credentials asked for while the window is not yet on the screen would be asked where nobody
// sees them, and hold the window hidden: none are given, and the site's own page for the
// refusal shows. A window on the screen shows the engine's own request inside the pane.
gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
  if (ShownWindowOf(view) != nullptr) return FALSE;
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

// A new page: the old one's dialog goes with it, and the count starts again.
void OnLoadChanged(WebKitWebView* view, int event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Known().walk_due = true;
  ViewPolicy& policy = PolicyOf(view);
  Finish(policy, false, nullptr);
  policy.dialogs = 0;
}

// The page's dialog goes with its web process.
void OnWebProcessTerminated(WebKitWebView* view, int, gpointer) {
  Known().walk_due = true;
  Finish(PolicyOf(view), false, nullptr);
}

gboolean OnButtonPress(GtkWidget* widget, GdkEventButton*, gpointer) {
  PolicyOf(WEBKIT_WEB_VIEW(widget)).hand_over.PersonActed();
  return FALSE;
}

gboolean OnKeyPress(GtkWidget* widget, GdkEventKey*, gpointer) {
  PolicyOf(WEBKIT_WEB_VIEW(widget)).hand_over.PersonActed();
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
