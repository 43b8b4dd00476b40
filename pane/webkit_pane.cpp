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

PageRecovery::Clock::time_point Now() { return PageRecovery::Clock::now(); }

// How long an attempt that came due while the engine was loading waits before it looks again.
constexpr std::chrono::milliseconds kBusyPause{500};

struct FailureRow {
  GQuark (*domain)();
  int code;
};

// The failures that mean the site could not be reached, as the network library reports them
// in load-failed: a page that failed so is asked for again, later. Any other failure (a
// redirect loop, a refused scheme, a page cut off) is left as the engine shows it, and a page
// that answered with an HTTP error status did not fail at all.
constexpr FailureRow kUnreachable[] = {
    /* domain                   code */
    {g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED},
    {g_io_error_quark, G_IO_ERROR_HOST_UNREACHABLE},
    {g_io_error_quark, G_IO_ERROR_NETWORK_UNREACHABLE},
    {g_io_error_quark, G_IO_ERROR_TIMED_OUT},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED},
    {g_io_error_quark, G_IO_ERROR_HOST_NOT_FOUND},
    {g_resolver_error_quark, G_RESOLVER_ERROR_NOT_FOUND},
    {g_resolver_error_quark, G_RESOLVER_ERROR_TEMPORARY_FAILURE},
};

bool SiteUnreachable(const GError* error) {
  if (error == nullptr) return false;
  for (const FailureRow& row : kUnreachable) {
    if (g_error_matches(error, row.domain(), row.code)) return true;
  }
  return false;
}

// What a pane shows in place of a page whose web process died twice within the minute.
constexpr const char* kNotice =
    "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">"
    "<title>La página se ha cerrado</title>"
    "<style>body{font-family:sans-serif;margin:2em;color:#222;background:#fff}"
    "h1{font-size:1.3em}</style></head><body>"
    "<h1>La página se ha cerrado</h1>"
    "<p>La página que mostraba esta ventana dejó de funcionar (se bloqueó dos veces seguidas, "
    "falló, pedía demasiada memoria o mostraba mensajes sin fin), y no se ha vuelto a "
    "cargar.</p>"
    "<p>Las órdenes de la ventana siguen funcionando: elija una para volver a mostrar una "
    "página.</p></body></html>";

}  // namespace

StartedView StartedView::Begin(const std::string& address) {
  StartedView started;
  started.view_.reset(engine::NewView());
  started.address_ = address;
  webkit_web_view_load_uri(started.view_.get(), address.c_str());
  return started;
}

StartedView::~StartedView() {
  if (!view_) return;
  webkit_web_view_terminate_web_process(view_.get());
  gtk_widget_destroy(GTK_WIDGET(view_.get()));
}

StartedView::StartedView(StartedView&& other) noexcept
    : view_(std::move(other.view_)), address_(std::move(other.address_)) {}

StartedView& StartedView::operator=(StartedView&& other) noexcept {
  if (this != &other) {
    StartedView old(std::move(*this));
    view_ = std::move(other.view_);
    address_ = std::move(other.address_);
  }
  return *this;
}

void WebKitPane::SetUpEngine() {
  engine::PrepareProcess();
  ApplyContextPolicy(engine::Context());
  WatchWebProcessMemory();
}

int WebKitPane::LiveViews() { return static_cast<int>(Views().size()); }

WebKitPane::WebKitPane(Gtk::Layout& host, float left, float top, float width, float height,
                       StartedView started)
    : host_(host) {
  const std::string joined = started ? started.address_ : std::string();
  if (started) {
    view_ = started.view_.release();
  } else {
    view_ = engine::NewView();
    g_object_ref_sink(view_);
  }
  Views().push_back(view_);

  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(OnIsLoading), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
  // The person's own presses, keys and scrolls in the pane hold back the pane's own loads.
  for (const char* signal : {"button-press-event", "key-press-event", "scroll-event"}) {
    g_signal_connect(view_, signal, G_CALLBACK(OnPersonInput), this);
  }
  // Before the dialogs' own handler, which takes the signal.
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  // What the page may do, and the dialogs it raises.
  policy_ = std::make_unique<PagePolicy>(view_);
  dialogs_ = std::make_unique<PageDialogs>(view_);
  dialogs_->WhenFlooding([this] { EndFloodingPage(); });
  if (!joined.empty()) TakeNavigation(joined);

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
  probe_timer_.disconnect();
  ForgetMainResource();
  g_signal_handlers_disconnect_by_data(view_, this);
  if (network_handler_ != 0) {
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
  }
  // A window whose page no longer answers closes at once: its web process is ended first
  // rather than asked to take the page down.
  if (Stuck()) webkit_web_view_terminate_web_process(view_);
  ForgetProbe();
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

void WebKitPane::TakeNavigation(const std::string& address) {
  // Nothing of the view's has been dispatched yet: the engine answers a request through the
  // main loop, which has not run since. Only the load's start was told at once, to nobody.
  tracker_.NewNavigation();
  recovery_.NewNavigation();
  address_ = address;
  shown_ = address;
  policy_->ProgramNavigates(address, shown_as_);
  tracker_.NavigationRequested();
  tracker_.AfterRequest(webkit_web_view_is_loading(view_));
  joinable_ = address;
  Reschedule();
}

void WebKitPane::Navigate(const std::string& address) {
  dialogs_->Close();
  if (!IsWebAddress(address)) {
    throw RuntimeError(kErrorInvalidAddress, "La dirección no es válida: " + address);
  }
  // The first command asks for the page the started view is on its way to, shown as any of the
  // program's: the navigation under way is this one.
  const bool join = !joinable_.empty() && address == joinable_ && next_shown_as_ == shown_as_;
  joinable_.clear();
  if (join) {
    next_shown_as_ = Shown::kByProgram;
    return;
  }
  tracker_.NewNavigation();
  recovery_.NewNavigation();
  shown_as_ = next_shown_as_;
  next_shown_as_ = Shown::kByProgram;
  Load(address);
}

void WebKitPane::Load(const std::string& address, bool quiet) {
  dialogs_->Leave();
  joinable_.clear();
  address_ = address;
  // What the window is to show from now on, until a page commits.
  shown_ = address;
  ForgetMainResource();
  retry_.disconnect();
  error_page_next_ = false;
  notice_shown_ = false;
  // The engine reports the termination before the call returns, so it does not count against
  // this navigation.
  ReplaceIfStuck();
  policy_->ProgramNavigates(address, shown_as_);
  if (quiet) {
    tracker_.QuietRequested();
    webkit_web_view_load_uri(view_, address.c_str());
  } else {
    tracker_.NavigationRequested();
    webkit_web_view_load_uri(view_, address.c_str());
    tracker_.AfterRequest(webkit_web_view_is_loading(view_));
  }
  Reschedule();
}

bool WebKitPane::Stuck() const {
  // A page that raises dialogs without end is stuck, however it reads. Otherwise the engine's
  // verdict, or the pane's own question gone unanswered; but a process that waits for the
  // program's own question (or has just been let go by it) is no stuck one.
  if (dialogs_->Flooding()) return true;
  const bool silent = !webkit_web_view_get_is_web_process_responsive(view_) ||
                      (process_alive_ && recovery_.Stuck(Now()));
  return silent && !dialogs_->HoldsProcess();
}

bool WebKitPane::ReplaceIfStuck() {
  if (!Stuck()) return false;
  webkit_web_view_terminate_web_process(view_);
  return true;
}

void WebKitPane::GoBack() {
  joinable_.clear();
  dialogs_->Close();
  if (!webkit_web_view_can_go_back(view_)) throw NoHistory("anterior");
  dialogs_->Leave();
  recovery_.NewNavigation();
  ReplaceIfStuck();
  policy_->ProgramNavigates("");
  // The notice stands in the history after the page it took the place of, under that page's
  // address: going back from it passes over that page, which would only fail again.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  WebKitBackForwardListItem* failed = webkit_back_forward_list_get_nth_item(history, -1);
  WebKitBackForwardListItem* before = webkit_back_forward_list_get_nth_item(history, -2);
  if (notice_shown_ && failed != nullptr && before != nullptr &&
      Uri() == webkit_back_forward_list_item_get_uri(failed)) {
    notice_shown_ = false;
    webkit_web_view_go_to_back_forward_list_item(view_, before);
    return;
  }
  webkit_web_view_go_back(view_);
}

void WebKitPane::GoForward() {
  joinable_.clear();
  dialogs_->Close();
  if (!webkit_web_view_can_go_forward(view_)) throw NoHistory("siguiente");
  dialogs_->Leave();
  recovery_.NewNavigation();
  ReplaceIfStuck();
  policy_->ProgramNavigates("");
  webkit_web_view_go_forward(view_);
}

void WebKitPane::Refresh() {
  joinable_.clear();
  dialogs_->Leave();
  recovery_.NewNavigation();
  // A process that was ended, or the notice, leave nothing of the page to reload: it is asked
  // for again.
  const bool replaced = ReplaceIfStuck();
  policy_->ProgramNavigates("");
  if ((replaced || notice_shown_ || !process_alive_) && IsWebAddress(shown_)) {
    notice_shown_ = false;
    webkit_web_view_load_uri(view_, shown_.c_str());
    return;
  }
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
  auto deadline = tracker_.Deadline();
  if (const auto attempt = recovery_.Deadline()) {
    deadline = deadline ? std::min(*deadline, *attempt) : *attempt;
  }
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
  // The site that could not be reached is asked again, quietly, once the engine has put up its
  // error page: an attempt in the middle of that would cancel it.
  const auto now = Now();
  if (loading) {
    if (const auto due = recovery_.Deadline(); due && *due <= now) {
      recovery_.Postpone(now + kBusyPause);
    }
  } else if (recovery_.AttemptDue(now) && IsWebAddress(address_)) {
    Load(address_, true);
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
      self->shown_ = self->Uri();
      // The engine's error page is no page shown: attempts for it go on.
      if (self->error_page_next_) {
        self->error_page_next_ = false;
      } else {
        self->recovery_.Shown();
      }
      // A commit is a sign of life, perhaps of a new process the engine swapped in for the
      // page: a question out to the one before is forgotten.
      self->ForgetProbe();
      if (!self->process_alive_) {
        self->process_alive_ = true;
        self->probe_timer_ = Glib::signal_timeout().connect(
            [self] {
              self->ProbeTick();
              return true;
            },
            static_cast<unsigned>(PageRecovery::kProbeEvery.count()));
      }
      break;
    case WEBKIT_LOAD_FINISHED: {
      const bool loading = webkit_web_view_is_loading(view);
      self->tracker_.Finished(loading);
      if (!loading) self->tracker_.EngineStopped(ReadyStateTracker::Clock::now());
      // A failed navigation is over; the engine's error page that follows is loaded quietly.
      if (self->error_page_next_ && self->tracker_.state() == ReadyStateTracker::kComplete) {
        self->tracker_.QuietRequested();
      }
      break;
    }
  }
  self->Reschedule();
}

gboolean WebKitPane::OnLoadFailed(WebKitWebView*, int, const char*, GError* error,
                                  gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  self->tracker_.Failed(cancelled);
  if (!cancelled) self->error_page_next_ = true;
  if (SiteUnreachable(error)) {
    // The system's network monitor is asked for once a page could not reach its site: made at
    // the start, it would cost every start a look at the system's network.
    if (self->network_handler_ == 0) {
      self->network_handler_ = g_signal_connect(g_network_monitor_get_default(),
                                                "network-changed",
                                                G_CALLBACK(OnNetworkChanged), self);
    }
    self->recovery_.Unreachable(Now());
    self->Reschedule();
  }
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
  self->process_alive_ = false;
  self->probe_timer_.disconnect();
  self->ForgetProbe();
  // When the program ended the process itself, whoever ended it decides what comes next.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    self->tracker_.Terminated(true);
    return;
  }
  const PageRecovery::AfterDeath after = self->recovery_.Died(Now());
  // A navigation the process took with it before it began is made again while its wait goes
  // on; a page that had begun ends its wait, and is loaded again quietly.
  if (after == PageRecovery::AfterDeath::kReload && self->tracker_.Terminated(false)) {
    // From the main loop: the engine is still taking the dead process down.
    self->retry_ = Glib::signal_idle().connect([self] {
      if (self->tracker_.TakeRetry()) self->Load(self->address_);
      return false;
    });
    return;
  }
  self->tracker_.ProcessTerminated();
  self->retry_ = Glib::signal_idle().connect([self, after] {
    self->Recover(after);
    return false;
  });
}

void WebKitPane::Recover(PageRecovery::AfterDeath after) {
  // The view would go on showing the dead page's last picture.
  const std::string page = IsWebAddress(shown_) ? shown_ : address_;
  if (after == PageRecovery::AfterDeath::kReload && IsWebAddress(page)) {
    Load(page, true);
  } else {
    ShowNotice();
  }
}

void WebKitPane::ShowNotice() {
  const std::string page = IsWebAddress(shown_) ? shown_ : address_;
  ForgetMainResource();
  error_page_next_ = false;
  tracker_.QuietRequested();
  // Shown under the page's own address, which the window's ActualizarWeb asks for again.
  webkit_web_view_load_alternate_html(view_, kNotice, page.empty() ? "about:blank" : page.c_str(),
                                      nullptr);
  notice_shown_ = true;
  Reschedule();
}

struct WebKitPane::Probe {
  WebKitPane* pane;  // null once the pane no longer waits for the answer
};

void WebKitPane::ProbeTick() {
  const auto now = Now();
  if (!process_alive_ || !recovery_.ProbeDue(now)) return;
  // Answered by the page's own thread, which a script that never returns keeps busy; no
  // script of the page's runs for it and the page cannot see it.
  probe_ = new Probe{this};
  recovery_.ProbeSent(now);
  webkit_web_view_can_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY, nullptr,
                                              OnProbeAnswer, probe_);
}

void WebKitPane::OnProbeAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (WebKitPane* self = probe->pane) {
    self->probe_ = nullptr;
    self->recovery_.ProbeAnswered(Now());
  }
  delete probe;
}

void WebKitPane::ForgetProbe() {
  recovery_.ProcessGone();
  if (probe_ == nullptr) return;
  probe_->pane = nullptr;  // the answer, if it ever comes, frees it
  probe_ = nullptr;
}

gboolean WebKitPane::OnPersonInput(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  self->recovery_.PersonActed(Now());
  self->Reschedule();
  return FALSE;
}

gboolean WebKitPane::OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
  static_cast<WebKitPane*>(data)->recovery_.ProbeExcused();
  return FALSE;
}

void WebKitPane::OnNetworkChanged(GNetworkMonitor*, gboolean, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  self->recovery_.NetworkChanged(Now());
  self->Reschedule();
}

// A page that raises dialogs without end does nothing else, and would never act on a command:
// it is stuck, whatever the engine reads. Its web process is ended at once; a navigation under
// way is made again in a new one, and a page that was on the screen gives way to the notice
// (loaded again, it would only loop again).
void WebKitPane::EndFloodingPage() {
  const std::string address = Uri();  // gone once the process is
  webkit_web_view_terminate_web_process(view_);
  if (tracker_.Unresponsive() == ReadyStateTracker::Stuck::kEndAndRetry && IsWebAddress(address)) {
    Load(address);
    return;
  }
  ShowNotice();
}

void WebKitPane::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitPane*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  // Waiting for the person's answer to the page's question is not being stuck.
  if (self->dialogs_->HoldsProcess()) return;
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
