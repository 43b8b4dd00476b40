#include "webkit_pane.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "errors.h"
#include "page_policy.h"
#include "screen.h"
#include "units.h"

namespace orvando {

namespace {

std::vector<WebKitWebView*>& Views() {
  static std::vector<WebKitWebView*> views;
  return views;
}

WebKitWebContext* Context() {
  static WebKitWebContext* context = [] {
    // What a page may do is decided by the page policy, whose context this is.
    WebKitWebContext* c = PolicyContext();
    const gchar* languages[] = {"es-ES", nullptr};
    webkit_web_context_set_preferred_languages(c, languages);
    // A handful of fixed pages: no large in-memory page cache is worth its memory.
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return c;
  }();
  return context;
}

}  // namespace

void WebKitPane::SetUpEngine() {
  // The graphics driver would otherwise keep a shader cache under the user's home; the
  // program writes nothing to disk. Set before any engine process starts, which inherits it.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  // Likewise the media framework's registry of its plugins: the web process builds it the
  // first time a page plays or asks about media (a download does), and would keep it under
  // the user's cache folder. It goes to a folder of the runtime folder instead, which lives in
  // memory. The sandbox is given that one folder: without it the registry went to the
  // sandbox's own empty runtime folder and was lost, so that each new web process of the run
  // built it again before it could play anything.
  const std::string registry_dir = std::string(g_get_user_runtime_dir()) + "/orvando-gstreamer";
  g_mkdir_with_parents(registry_dir.c_str(), 0700);
  g_setenv("GST_REGISTRY_1_0", (registry_dir + "/registry.bin").c_str(), TRUE);
  // The site's live channel is an HTTP Live Streaming playlist, which the engine plays only
  // when asked to.
  g_setenv("WEBKIT_GST_ENABLE_HLS_SUPPORT", "1", TRUE);
  webkit_web_context_add_path_to_sandbox(Context(), registry_dir.c_str(), FALSE);
  // Pages that scroll would get overlay scrollbars, which the engine shows after every load
  // and then fades out, drawing each step of the fade in software: seconds of work in the
  // program and in the web process after every load, in every window, for a scrollbar that
  // the main window even cuts off. Plain scrollbars stay put and cost nothing once drawn.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-overlay-scrolling", FALSE, nullptr);
  }
}

int WebKitPane::LiveViews() { return static_cast<int>(Views().size()); }

WebKitPane::WebKitPane(Gtk::Layout& host, float left, float top, float width, float height)
    : host_(host) {
  // Every pane shares the web process of the panes already open.
  auto& views = Views();
  WebKitWebsitePolicies* policies = NewViewPolicies();
  GtkWidget* widget =
      views.empty()
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context(),
                                    "website-policies", policies, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", views.front(),
                                    "settings", webkit_web_view_get_settings(views.front()),
                                    "website-policies", policies, nullptr));
  g_object_unref(policies);
  view_ = WEBKIT_WEB_VIEW(widget);
  g_object_ref_sink(view_);
  if (views.empty()) {
    // Drawn without accelerated compositing: on a machine without a graphics processor it
    // would run in software, with a compositor per pane, and hold on to hundreds of megabytes
    // in the shared web process after its windows have closed. The related panes share
    // these settings.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  views.push_back(view_);

  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(OnIsLoading), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
  // What the page may do: every signal of the kind goes to the page policy.
  ApplyViewPolicy(view_);
  g_signal_connect(view_, "create", G_CALLBACK(page_signals::OnCreate), nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(page_signals::OnDecidePolicy), nullptr);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(page_signals::OnScriptDialog), nullptr);
  g_signal_connect(view_, "print", G_CALLBACK(page_signals::OnPrint), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(page_signals::OnPermissionRequest),
                   nullptr);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(page_signals::OnEnterFullscreen),
                   nullptr);
  g_signal_connect(view_, "authenticate", G_CALLBACK(page_signals::OnAuthenticate), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(page_signals::OnLoadChanged), nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(page_signals::OnWebProcessTerminated), nullptr);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(page_signals::OnButtonPress), nullptr);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(page_signals::OnKeyPress), nullptr);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(page_signals::OnDragMotion), nullptr);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(page_signals::OnDragDrop), nullptr);

  const double dpi = ScreenDpi();
  width_px_ = std::max(0, TwipsToPixels(width, dpi));
  height_px_ = std::max(0, TwipsToPixels(height, dpi));
  gtk_widget_set_size_request(widget, width_px_, height_px_);
  left_px_ = TwipsToPixels(left, dpi);
  top_px_ = TwipsToPixels(top, dpi);
  gtk_layout_put(host_.gobj(), widget, left_px_, top_px_);
  gtk_widget_show(widget);
  // The window stays hidden until its first page is complete, and a hidden window gives its
  // children no size: the page would be laid out, and its scripts measure it, at 0 by 0. The
  // view takes its design rectangle now; the layout gives it the same once the window shows.
  AllocateNow();
}

WebKitPane::~WebKitPane() {
  if (settle_source_ != 0) g_source_remove(settle_source_);
  if (retry_source_ != 0) g_source_remove(retry_source_);
  ForgetMainResource();
  g_signal_handlers_disconnect_by_data(view_, this);
  auto& views = Views();
  views.erase(std::remove(views.begin(), views.end(), view_), views.end());
  // The last view goes as the program ends. Its web process is ended with it: left to see by
  // itself that the program has gone and shut down on its own, it can outlive the program by
  // a second or more.
  if (views.empty()) webkit_web_view_terminate_web_process(view_);
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
}

void WebKitPane::Navigate(const std::string& address) {
  CloseScriptDialogs(view_);
  if (!IsWebAddress(address)) {
    throw RuntimeError(kErrorInvalidAddress, "La dirección no es válida: " + address);
  }
  retried_ = false;
  Load(address);
}

void WebKitPane::Load(const std::string& address) {
  address_ = address;
  ForgetMainResource();
  if (retry_source_ != 0) g_source_remove(retry_source_);
  retry_source_ = 0;
  // A web process that no longer answers (a page's script that never returns, say) would take
  // this navigation and never act on it; every pane it serves would stay stuck. It is ended
  // first, and the engine starts a new one for the load. The engine reports the termination
  // to the panes before the call returns, so it does not count against this navigation.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    webkit_web_view_terminate_web_process(view_);
  }
  tracker_.NavigationRequested();
  webkit_web_view_load_uri(view_, address.c_str());
  tracker_.AfterRequest(webkit_web_view_is_loading(view_));
}

void WebKitPane::GoBack() {
  CloseScriptDialogs(view_);
  if (!webkit_web_view_can_go_back(view_)) throw NoHistory("anterior");
  webkit_web_view_go_back(view_);
}

void WebKitPane::GoForward() {
  CloseScriptDialogs(view_);
  if (!webkit_web_view_can_go_forward(view_)) throw NoHistory("siguiente");
  webkit_web_view_go_forward(view_);
}

void WebKitPane::Refresh() {
  CloseScriptDialogs(view_);
  webkit_web_view_reload(view_);
}

namespace {
int ClampedPixels(float twips) {
  if (!std::isfinite(twips) || twips <= 0) return 0;
  return TwipsToPixels(twips, ScreenDpi());
}
}  // namespace

void WebKitPane::Width(float twips) {
  width_px_ = ClampedPixels(twips);
  Resize();
}

void WebKitPane::Height(float twips) {
  height_px_ = ClampedPixels(twips);
  Resize();
}

void WebKitPane::Resize() {
  GtkWidget* widget = GTK_WIDGET(view_);
  gtk_widget_set_size_request(widget, width_px_, height_px_);
  // The layout would not allocate its child again for a changed request alone; the pane
  // takes its new size at once.
  if (gtk_widget_get_visible(widget) && gtk_widget_get_realized(GTK_WIDGET(host_.gobj()))) {
    AllocateNow();
  }
}

void WebKitPane::AllocateNow() {
  GtkWidget* widget = GTK_WIDGET(view_);
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(widget, &minimum, nullptr);
  GtkAllocation allocation{left_px_, top_px_, width_px_, height_px_};
  gtk_widget_size_allocate(widget, &allocation);
}

std::string WebKitPane::Uri() const {
  const gchar* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void WebKitPane::OnLoadChanged(WebKitWebView* view, int event, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
      self->tracker_.Started();
      self->ForgetMainResource();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      self->tracker_.Redirected();
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->tracker_.Committed();
      self->WatchMainResource();
      break;
    case WEBKIT_LOAD_FINISHED:
      self->tracker_.Finished(webkit_web_view_is_loading(view));
      if (!webkit_web_view_is_loading(view) && self->tracker_.Unsettled()) self->ArmSettle();
      break;
  }
}

gboolean WebKitPane::OnLoadFailed(WebKitWebView*, int, const char*, GError* error,
                                  gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  self->tracker_.Failed(g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED));
  // Not handled: the engine shows its own error page, and FINISHED follows.
  return FALSE;
}

void WebKitPane::OnIsLoading(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  const bool loading = webkit_web_view_is_loading(view);
  self->tracker_.LoadingChanged(loading);
  if (!loading && self->tracker_.Unsettled()) self->ArmSettle();
}

// A new navigation is not the cut-short page's: its load is never stopped for it.
void WebKitPane::ForgetMainResource() {
  if (cut_short_source_ != 0) g_source_remove(cut_short_source_);
  cut_short_source_ = 0;
  if (main_resource_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(main_resource_, this);
  g_object_unref(main_resource_);
  main_resource_ = nullptr;
}

void WebKitPane::WatchMainResource() {
  ForgetMainResource();
  main_resource_ = webkit_web_view_get_main_resource(view_);
  if (main_resource_ == nullptr) return;
  g_object_ref(main_resource_);
  g_signal_connect(main_resource_, "failed", G_CALLBACK(OnMainResourceFailed), this);
}

// The connection broke in the middle of the document. The engine reports that as the load's
// failure and ends it, but not when the cut comes while the document waits for one of its
// scripts: then the load never ends, and the pane would wait for it until the bound. If the
// engine has not ended the load a moment later, the pane stops it, and the engine reports it
// as it reports any document cut short.
void WebKitPane::OnMainResourceFailed(WebKitWebResource*, GError* error, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
  if (self->cut_short_source_ != 0) g_source_remove(self->cut_short_source_);
  self->cut_short_source_ = g_timeout_add(200, &WebKitPane::OnCutShort, self);
}

gboolean WebKitPane::OnCutShort(gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  self->cut_short_source_ = 0;
  if (self->tracker_.state() != ReadyStateTracker::kComplete && webkit_web_view_is_loading(self->view_) &&
      webkit_web_view_get_main_resource(self->view_) == self->main_resource_) {
    webkit_web_view_stop_loading(self->view_);
  }
  return G_SOURCE_REMOVE;
}

void WebKitPane::ArmSettle() {
  if (settle_source_ != 0) g_source_remove(settle_source_);
  // Long enough for a replacing load to start; a navigation that loads nothing is complete.
  settle_source_ = g_timeout_add(100, &WebKitPane::OnSettle, this);
}

gboolean WebKitPane::OnSettle(gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  self->settle_source_ = 0;
  if (!webkit_web_view_is_loading(self->view_)) self->tracker_.Settled();
  return G_SOURCE_REMOVE;
}

void WebKitPane::OnTerminated(WebKitWebView*, int reason, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  // The process died before it began the pane's latest navigation. Asked for after the death
  // but before the engine had noticed it, that navigation went with the process, and the pane
  // would stay empty. It is made again, once, in a new process, and its wait goes on. (When the
  // program ended the process itself, whoever ended it decides what comes next.)
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && self->tracker_.AwaitsStart() &&
      !self->retried_ && self->retry_source_ == 0) {
    self->retried_ = true;
    // From the main loop: the engine is still taking the dead process down.
    self->retry_source_ = g_idle_add(&WebKitPane::OnRetry, self);
    return;
  }
  self->tracker_.ProcessTerminated();
}

gboolean WebKitPane::OnRetry(gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  self->retry_source_ = 0;
  self->Load(self->address_);
  return G_SOURCE_REMOVE;
}

void WebKitPane::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  // The web process stopped answering while a load of this pane is under way: the load would
  // never end, and the pane stay stuck. The process is ended, which ends the load of every
  // pane it serves (each one's next navigation starts a new process), and this navigation is
  // made once more in a new process. A page that gets that one stuck too is given up: its
  // load ends with the pane empty.
  if (webkit_web_view_get_is_web_process_responsive(view) ||
      self->tracker_.state() == ReadyStateTracker::kComplete) {
    return;
  }
  const std::string address = self->Uri();  // gone once the process is
  webkit_web_view_terminate_web_process(view);
  if (!self->retried_ && IsWebAddress(address)) {
    self->retried_ = true;
    self->Load(address);
  }
}

}  // namespace orvando
