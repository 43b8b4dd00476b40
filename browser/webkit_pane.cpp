#include "webkit_pane.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <glibmm/main.h>

#include "engine_setup.h"
#include "errors.h"
#include "page_dialogs.h"
#include "page_policy.h"
#include "process_bounds.h"
#include "screen.h"
#include "units.h"

namespace orvando {

namespace {

std::vector<WebKitWebView*>& Views() {
  static std::vector<WebKitWebView*> views;
  return views;
}

}  // namespace

void WebKitPane::SetUpEngine() {
  engine::PrepareProcess();
  ApplyContextPolicy(engine::Context());
  WatchWebProcessMemory();
}

int WebKitPane::LiveViews() { return static_cast<int>(Views().size()); }

WebKitPane::WebKitPane(Gtk::Layout& host, float left, float top, float width, float height)
    : host_(host) {
  view_ = engine::NewView();
  g_object_ref_sink(view_);
  Views().push_back(view_);

  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(OnIsLoading), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
  // What the page may do, and the dialogs it raises.
  policy_ = std::make_unique<PagePolicy>(view_);
  dialogs_ = std::make_unique<PageDialogs>(view_);

  GtkWidget* widget = GTK_WIDGET(view_);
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
  deadline_.disconnect();
  retry_.disconnect();
  ForgetMainResource();
  g_signal_handlers_disconnect_by_data(view_, this);
  dialogs_.reset();
  policy_.reset();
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
  dialogs_->Close();
  if (!IsWebAddress(address)) {
    throw RuntimeError(kErrorInvalidAddress, "La dirección no es válida: " + address);
  }
  tracker_.NewNavigation();
  Load(address);
}

void WebKitPane::Load(const std::string& address) {
  address_ = address;
  ForgetMainResource();
  retry_.disconnect();
  // A web process that no longer answers (a page's script that never returns, say) would take
  // this navigation and never act on it. It is ended first, and the engine starts a new one
  // for the load. The engine reports the termination before the call returns, so it does not
  // count against this navigation.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    webkit_web_view_terminate_web_process(view_);
  }
  tracker_.NavigationRequested();
  webkit_web_view_load_uri(view_, address.c_str());
  tracker_.AfterRequest(webkit_web_view_is_loading(view_));
  Reschedule();
}

void WebKitPane::GoBack() {
  dialogs_->Close();
  if (!webkit_web_view_can_go_back(view_)) throw NoHistory("anterior");
  webkit_web_view_go_back(view_);
}

void WebKitPane::GoForward() {
  dialogs_->Close();
  if (!webkit_web_view_can_go_forward(view_)) throw NoHistory("siguiente");
  webkit_web_view_go_forward(view_);
}

void WebKitPane::Refresh() {
  dialogs_->Close();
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

void WebKitPane::Reschedule() {
  deadline_.disconnect();
  const auto deadline = tracker_.Deadline();
  if (!deadline) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
      *deadline - ReadyStateTracker::Clock::now());
  deadline_ = Glib::signal_timeout().connect(
      [this] {
        OnDeadline();
        return false;
      },
      static_cast<unsigned>(std::max<long long>(0, wait.count())));
}

void WebKitPane::OnDeadline() {
  const bool loading = webkit_web_view_is_loading(view_);
  if (tracker_.Due(ReadyStateTracker::Clock::now(), loading)) {
    // Reported by the engine as any document cut short.
    webkit_web_view_stop_loading(view_);
  }
  Reschedule();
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
      WebProcessesMayHaveChanged();
      break;
    case WEBKIT_LOAD_FINISHED: {
      const bool loading = webkit_web_view_is_loading(view);
      self->tracker_.Finished(loading);
      if (!loading) self->tracker_.EngineStopped(ReadyStateTracker::Clock::now());
      break;
    }
  }
  self->Reschedule();
}

gboolean WebKitPane::OnLoadFailed(WebKitWebView*, int, const char*, GError* error,
                                  gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  self->tracker_.Failed(
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED));
  // Not handled: the engine shows its own error page, and FINISHED follows.
  return FALSE;
}

void WebKitPane::OnIsLoading(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  const bool loading = webkit_web_view_is_loading(view);
  self->tracker_.LoadingChanged(loading);
  if (!loading) self->tracker_.EngineStopped(ReadyStateTracker::Clock::now());
  self->Reschedule();
}

// A new navigation is not the cut-short page's: its load is never stopped for it.
void WebKitPane::ForgetMainResource() {
  tracker_.DocumentChanged();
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

void WebKitPane::OnMainResourceFailed(WebKitWebResource*, GError* error, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
  self->tracker_.DocumentCutShort(ReadyStateTracker::Clock::now());
  self->Reschedule();
}

void WebKitPane::OnTerminated(WebKitWebView*, int reason, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  WebProcessesMayHaveChanged();
  // When the program ended the process itself, whoever ended it decides what comes next.
  if (self->tracker_.Terminated(reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)) {
    // From the main loop: the engine is still taking the dead process down.
    self->retry_ = Glib::signal_idle().connect([self] {
      if (self->tracker_.TakeRetry()) self->Load(self->address_);
      return false;
    });
  }
}

void WebKitPane::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  const std::string address = self->Uri();  // gone once the process is
  switch (self->tracker_.Unresponsive()) {
    case ReadyStateTracker::Stuck::kLeave:
      return;
    case ReadyStateTracker::Stuck::kEnd:
      webkit_web_view_terminate_web_process(view);
      return;
    case ReadyStateTracker::Stuck::kEndAndRetry:
      webkit_web_view_terminate_web_process(view);
      if (IsWebAddress(address)) self->Load(address);
      return;
  }
}

}  // namespace orvando
