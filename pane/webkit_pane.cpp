#include "webkit_pane.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <glibmm/main.h>

#include "callback_guard.h"
#include "engine_setup.h"
#include "errors.h"
#include "own_pages.h"
#include "page_dialogs.h"
#include "page_policy.h"
#include "process_bounds.h"
#include "screen.h"
#include "units.h"
#include "view_events.h"

namespace orvando {

namespace {

// The views of the program that exist now: the last one to go ends its web process.
std::vector<WebKitWebView*>& Views() {
  static std::vector<WebKitWebView*> views;
  return views;
}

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

}  // namespace

StartedView StartedView::Begin(const std::string& address) {
  StartedView started;
  started.view_ = GObjectPtr<WebKitWebView>(engine::NewView());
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
  view_ = started ? std::move(started.view_) : GObjectPtr<WebKitWebView>(engine::NewView());
  Views().push_back(view_.get());
  // What the page may do, the dialogs it raises, what its faults get, and the one listener
  // that hands each of the view's events to them.
  policy_ = std::make_unique<PagePolicy>(view_.get());
  dialogs_ = std::make_unique<PageDialogs>(view_.get());
  recovery_ = std::make_unique<PaneRecovery>(view_.get(), *dialogs_, [this] { Reschedule(); });
  events_ = std::make_unique<ViewEvents>(view_.get(), *policy_, *dialogs_, *this);
  if (!joined.empty()) TakeNavigation(joined);

  GtkWidget* widget = GTK_WIDGET(view_.get());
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
  events_.reset();
  deadline_.disconnect();
  retry_.disconnect();
  ForgetMainResource();
  // A window whose page no longer answers closes at once: its web process is ended first
  // rather than asked to take the page down.
  recovery_->EndIfStuck();
  recovery_.reset();
  dialogs_.reset();
  policy_.reset();
  auto& views = Views();
  std::erase(views, view_.get());
  // The last view goes as the program ends. Its web process is ended with it: left to see by
  // itself that the program has gone and shut down on its own, it can outlive the program.
  if (views.empty()) webkit_web_view_terminate_web_process(view_.get());
  gtk_widget_destroy(GTK_WIDGET(view_.get()));
}

void WebKitPane::TakeNavigation(const std::string& address) {
  // Nothing of the view's has been dispatched yet: the engine answers a request through the
  // main loop, which has not run since. Only the load's start was told at once, to nobody.
  tracker_.NewNavigation();
  recovery_->NewNavigation();
  address_ = address;
  shown_ = address;
  policy_->ProgramNavigates(address, shown_as_);
  tracker_.NavigationRequested();
  tracker_.AfterRequest(webkit_web_view_is_loading(view_.get()));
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
  recovery_->NewNavigation();
  shown_as_ = next_shown_as_;
  next_shown_as_ = Shown::kByProgram;
  Load(address);
}

void WebKitPane::Load(const std::string& address, bool quiet) {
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
  recovery_->EndIfStuck();
  policy_->ProgramNavigates(address, shown_as_);
  if (quiet) {
    tracker_.QuietRequested();
    webkit_web_view_load_uri(view_.get(), address.c_str());
  } else {
    tracker_.NavigationRequested();
    webkit_web_view_load_uri(view_.get(), address.c_str());
    tracker_.AfterRequest(webkit_web_view_is_loading(view_.get()));
  }
  Reschedule();
}

void WebKitPane::BeforeCommand() {
  joinable_.clear();
  dialogs_->Close();
}

bool WebKitPane::GoBack() {
  BeforeCommand();
  if (!webkit_web_view_can_go_back(view_.get())) return false;
  recovery_->NewNavigation();
  recovery_->EndIfStuck();
  policy_->ProgramNavigates("");
  webkit_web_view_go_back(view_.get());
  return true;
}

bool WebKitPane::GoForward() {
  BeforeCommand();
  if (!webkit_web_view_can_go_forward(view_.get())) return false;
  recovery_->NewNavigation();
  recovery_->EndIfStuck();
  policy_->ProgramNavigates("");
  webkit_web_view_go_forward(view_.get());
  return true;
}

void WebKitPane::Refresh() {
  BeforeCommand();
  recovery_->NewNavigation();
  // A process that was ended, or the notice, leave nothing of the page to reload: it is asked
  // for again.
  const bool replaced = recovery_->EndIfStuck();
  policy_->ProgramNavigates("");
  if ((replaced || notice_shown_ || !recovery_->ProcessAlive()) && IsWebAddress(shown_)) {
    notice_shown_ = false;
    webkit_web_view_load_uri(view_.get(), shown_.c_str());
    return;
  }
  webkit_web_view_reload(view_.get());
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
  GtkWidget* widget = GTK_WIDGET(view_.get());
  gtk_widget_set_size_request(widget, width_px_, height_px_);
  // The layout would not allocate its child again for a changed request alone; the pane
  // takes its new size at once.
  if (gtk_widget_get_visible(widget) && gtk_widget_get_realized(GTK_WIDGET(host_.gobj()))) {
    AllocateNow();
  }
}

void WebKitPane::AllocateNow() {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(widget, &minimum, nullptr);
  GtkAllocation allocation{left_px_, top_px_, width_px_, height_px_};
  gtk_widget_size_allocate(widget, &allocation);
}

std::string WebKitPane::Uri() const {
  const gchar* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

std::string WebKitPane::PageShown() const { return IsWebAddress(shown_) ? shown_ : address_; }

void WebKitPane::Reschedule() {
  deadline_.disconnect();
  auto deadline = tracker_.Deadline();
  if (const auto attempt = recovery_->Deadline()) {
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
  const bool loading = webkit_web_view_is_loading(view_.get());
  if (tracker_.Due(ReadyStateTracker::Clock::now(), loading)) {
    // Reported by the engine as any document cut short.
    webkit_web_view_stop_loading(view_.get());
  }
  // The site that could not be reached is asked again, quietly, once the engine has put up its
  // error page.
  if (recovery_->AttemptDue(loading) && IsWebAddress(address_)) Load(address_, true);
  Reschedule();
}

void WebKitPane::LoadChanged(int event) {
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
      tracker_.Started();
      ForgetMainResource();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      tracker_.Redirected();
      break;
    case WEBKIT_LOAD_COMMITTED:
      tracker_.Committed();
      WatchMainResource();
      WebProcessesMayHaveChanged();
      shown_ = Uri();
      // The engine's error page is no page shown: attempts for it go on.
      recovery_->Committed(std::exchange(error_page_next_, false));
      break;
    case WEBKIT_LOAD_FINISHED: {
      const bool loading = webkit_web_view_is_loading(view_.get());
      tracker_.Finished(loading);
      if (!loading) tracker_.EngineStopped(ReadyStateTracker::Clock::now());
      // A failed navigation is over; the engine's error page that follows is loaded quietly.
      if (error_page_next_ && tracker_.state() == ReadyStateTracker::kComplete) {
        tracker_.QuietRequested();
      }
      break;
    }
  }
  Reschedule();
}

void WebKitPane::LoadFailed(int, const GError* error) {
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  tracker_.Failed(cancelled);
  if (!cancelled) error_page_next_ = true;
  if (SiteUnreachable(error)) recovery_->Unreachable();
}

void WebKitPane::LoadingChanged() {
  const bool loading = webkit_web_view_is_loading(view_.get());
  tracker_.LoadingChanged(loading);
  if (!loading) tracker_.EngineStopped(ReadyStateTracker::Clock::now());
  Reschedule();
}

// A new navigation is not the cut-short page's: its load is never stopped for it.
void WebKitPane::ForgetMainResource() {
  tracker_.DocumentChanged();
  if (!main_resource_) return;
  g_signal_handler_disconnect(main_resource_.get(), main_resource_handler_);
  main_resource_handler_ = 0;
  main_resource_.reset();
}

void WebKitPane::WatchMainResource() {
  ForgetMainResource();
  main_resource_ =
      GObjectPtr<WebKitWebResource>::Share(webkit_web_view_get_main_resource(view_.get()));
  if (!main_resource_) return;
  main_resource_handler_ = g_signal_connect(main_resource_.get(), "failed",
                                            G_CALLBACK(OnMainResourceFailed), this);
}

void WebKitPane::OnMainResourceFailed(WebKitWebResource*, GError* error, gpointer data) {
  Guarded([&] {
    auto* self = static_cast<WebKitPane*>(data);
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    self->tracker_.DocumentCutShort(ReadyStateTracker::Clock::now());
    self->Reschedule();
  });
}

void WebKitPane::Terminated(bool by_program) {
  WebProcessesMayHaveChanged();
  // When the program ended the process itself, whoever ended it decides what comes next.
  if (by_program) {
    recovery_->ProcessGone();
    tracker_.Terminated(true);
    return;
  }
  const PaneRecovery::AfterDeath after = recovery_->Died();
  // A navigation the process took with it before it began is made again while its wait goes
  // on; a page that had begun ends its wait, and is loaded again quietly.
  if (after == PaneRecovery::AfterDeath::kReload && tracker_.Terminated(false)) {
    // From the main loop: the engine is still taking the dead process down.
    retry_ = Glib::signal_idle().connect([this] {
      if (tracker_.TakeRetry()) Load(address_);
      return false;
    });
    return;
  }
  tracker_.ProcessTerminated();
  retry_ = Glib::signal_idle().connect([this, after] {
    Recover(after);
    return false;
  });
}

void WebKitPane::Recover(PaneRecovery::AfterDeath after) {
  // The view would go on showing the dead page's last picture.
  const std::string page = PageShown();
  if (after == PaneRecovery::AfterDeath::kReload && IsWebAddress(page)) {
    Load(page, true);
  } else {
    ShowNotice();
  }
}

void WebKitPane::ShowNotice() {
  const std::string page = PageShown();
  ForgetMainResource();
  error_page_next_ = false;
  tracker_.QuietRequested();
  // Shown under the page's own address, which the window's ActualizarWeb asks for again.
  webkit_web_view_load_alternate_html(view_.get(), ClosedPageNotice().c_str(),
                                      page.empty() ? "about:blank" : page.c_str(), nullptr);
  notice_shown_ = true;
  Reschedule();
}

void WebKitPane::ResponsiveChanged() {
  WebKitWebView* view = view_.get();
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  // Waiting for the person's answer to the page's question is not being stuck.
  if (dialogs_->HoldsProcess()) return;
  const std::string address = Uri();  // gone once the process is
  switch (tracker_.Unresponsive()) {
    case ReadyStateTracker::Stuck::kLeave:
      return;
    case ReadyStateTracker::Stuck::kEnd:
      webkit_web_view_terminate_web_process(view);
      return;
    case ReadyStateTracker::Stuck::kEndAndRetry:
      webkit_web_view_terminate_web_process(view);
      if (IsWebAddress(address)) Load(address);
      return;
  }
}

}  // namespace orvando
