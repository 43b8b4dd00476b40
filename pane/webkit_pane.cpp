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
#include "view_accessible.h"
#include "view_events.h"

namespace orvando {

namespace {

// The views of the program that exist now: the last one to go ends its web process.
std::vector<WebKitWebView*>& Views() {
  static std::vector<WebKitWebView*> views;
  return views;
}

// What becomes of a failed load, by the failure.
enum class Handling {
  kUnreachable,  // the site could not be reached now: the window says so and tries again
  kPassing,      // the engine failed within, or its network process ended: loaded again once
  kRefused,      // an address no window shows
  kCannotShow,   // the page arrived as nothing the program shows
  kNotAPage,     // a document the engine would download: told for the program's own page only,
                 // a page's own link to a file is refused silently
  kCutShort,     // the page was cut off after it began: what arrived stays
};

struct FailureRow {
  const char* domain;  // the error's domain, by name: some come from the engine's libraries
  int code;
  bool before_commit;  // only before the document was committed
  Handling handling;
  const char* what;  // for kCannotShow, what arrived, in the person's words
};

// The failures the engine reports in load-failed, as the network library and the engine name
// them. A page that answered with an HTTP error status did not fail at all: the site's own
// answer shows. A failure missing here is told as a page that could not be shown.
constexpr FailureRow kFailures[] = {
    /* domain                     code                                before  handling */
    {"g-io-error-quark", G_IO_ERROR_CONNECTION_REFUSED, false, Handling::kUnreachable, ""},
    {"g-io-error-quark", G_IO_ERROR_HOST_UNREACHABLE, false, Handling::kUnreachable, ""},
    {"g-io-error-quark", G_IO_ERROR_NETWORK_UNREACHABLE, false, Handling::kUnreachable, ""},
    {"g-io-error-quark", G_IO_ERROR_TIMED_OUT, false, Handling::kUnreachable, ""},
    {"g-io-error-quark", G_IO_ERROR_CONNECTION_CLOSED, true, Handling::kUnreachable, ""},
    {"g-io-error-quark", G_IO_ERROR_HOST_NOT_FOUND, false, Handling::kUnreachable, ""},
    // The server accepted and closed without an answer, as a site restarting behind its
    // front does. After the commit, the same code is a page cut off.
    {"g-io-error-quark", G_IO_ERROR_PARTIAL_INPUT, true, Handling::kUnreachable, ""},
    {"g-io-error-quark", G_IO_ERROR_CONNECTION_CLOSED, false, Handling::kCutShort, ""},
    {"g-io-error-quark", G_IO_ERROR_PARTIAL_INPUT, false, Handling::kCutShort, ""},
    {"g-resolver-error-quark", G_RESOLVER_ERROR_NOT_FOUND, false, Handling::kUnreachable, ""},
    {"g-resolver-error-quark", G_RESOLVER_ERROR_TEMPORARY_FAILURE, false, Handling::kUnreachable,
     ""},
    {"WebKitNetworkError", WEBKIT_NETWORK_ERROR_FAILED, false, Handling::kPassing, ""},
    {"WebKitNetworkError", WEBKIT_NETWORK_ERROR_TRANSPORT, false, Handling::kPassing, ""},
    {"WebKitNetworkError", WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false, Handling::kRefused, ""},
    {"WebKitNetworkError", WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, false, Handling::kRefused, ""},
    {"WebKitPolicyError", WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false, Handling::kRefused, ""},
    {"WebKitPolicyError", WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, false, Handling::kRefused,
     ""},
    {"WebKitPolicyError", WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, false, Handling::kNotAPage,
     "llegó un archivo en un formato que no es el de una página web"},
    {"WebKitPolicyError", WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false,
     Handling::kNotAPage, "llegó un archivo en un formato que no es el de una página web"},
    {"soup-session-error-quark", 3 /* SOUP_SESSION_ERROR_ENCODING */, false, Handling::kCannotShow,
     "llegó dañada y no se puede leer"},
    // "WebKit encountered an internal error": the engine's network process ended under the
    // load, among others.
    {"WebKitErrorDomain", 300, false, Handling::kPassing, ""},
};

// The engine follows this many redirects of one load, and then fails it with an error of no
// domain.
constexpr int kRedirectsFollowed = 20;

struct Classified {
  Handling handling;
  std::string what;
};

Classified Classify(const GError* error, bool committed, int redirects) {
  if (redirects >= kRedirectsFollowed) {
    return {Handling::kCannotShow, "la dirección lleva de una redirección a otra sin fin"};
  }
  const char* name = error != nullptr ? g_quark_to_string(error->domain) : nullptr;
  const std::string_view domain = name != nullptr ? name : "";
  for (const FailureRow& row : kFailures) {
    if (row.before_commit && committed) continue;
    if (domain == row.domain && error->code == row.code) {
      return {row.handling, row.what};
    }
  }
  return {Handling::kCannotShow, "la carga se interrumpió por un fallo que Orvando no conoce"};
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
  dialogs_->WhenFlooding([this] { EndFloodingPage(); });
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
  accessible_ = std::make_unique<ViewAccessible>(view_.get());
  // The window stays hidden until its first page is complete, and a hidden window gives its
  // children no size: the page would be laid out, and its scripts measure it, at 0 by 0. The
  // view takes its design rectangle now; the layout gives it the same once the window shows.
  AllocateNow();
  host_resized_ =
      host_.signal_size_allocate().connect([this](Gtk::Allocation&) { FitOwnPage(); }, true);
}

WebKitPane::~WebKitPane() {
  host_resized_.disconnect();
  events_.reset();
  accessible_.reset();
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

void WebKitPane::Renamed() {
  if (accessible_) accessible_->Rename();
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
  dialogs_->Leave();
  recovery_->NewNavigation();
  recovery_->EndIfStuck();
  policy_->ProgramNavigates("");
  // The program's own page stands in the history after the page it took the place of, under
  // that page's address: going back from it passes over that page, which would only fail again.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_.get());
  WebKitBackForwardListItem* failed = webkit_back_forward_list_get_nth_item(history, -1);
  WebKitBackForwardListItem* before = webkit_back_forward_list_get_nth_item(history, -2);
  if (notice_shown_ && failed != nullptr && before != nullptr &&
      Uri() == webkit_back_forward_list_item_get_uri(failed)) {
    notice_shown_ = false;
    webkit_web_view_go_to_back_forward_list_item(view_.get(), before);
    return true;
  }
  webkit_web_view_go_back(view_.get());
  return true;
}

bool WebKitPane::GoForward() {
  BeforeCommand();
  if (!webkit_web_view_can_go_forward(view_.get())) return false;
  dialogs_->Leave();
  recovery_->NewNavigation();
  recovery_->EndIfStuck();
  policy_->ProgramNavigates("");
  webkit_web_view_go_forward(view_.get());
  return true;
}

void WebKitPane::Refresh() {
  joinable_.clear();
  dialogs_->Leave();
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
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - ReadyStateTracker::Clock::now());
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
      committed_ = false;
      redirects_ = 0;
      // What the engine refused before this load began is none of this load's.
      policy_->TakeRefusedAddress();
      provisional_ = Uri();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      tracker_.Redirected();
      ++redirects_;
      break;
    case WEBKIT_LOAD_COMMITTED:
      tracker_.Committed();
      committed_ = true;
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
      // The window may have changed its size while the program's own page was on its way.
      if (!loading) FitOwnPage();
      break;
    }
  }
  Reschedule();
}

bool WebKitPane::LoadFailed(const char* failing_uri, const GError* error) {
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  tracker_.Failed(cancelled);
  if (cancelled) return false;
  const std::string address = failing_uri != nullptr ? failing_uri : PageShown();
  Classified failure = Classify(error, committed_, redirects_);
  if (failure.handling == Handling::kPassing && !recovery_->RetryPassingFailure()) {
    failure = {Handling::kCannotShow, "la carga falló dos veces seguidas"};
  }
  switch (failure.handling) {
    case Handling::kUnreachable: {
      const auto attempt = recovery_->Unreachable();
      const auto wait =
          attempt ? std::chrono::ceil<std::chrono::seconds>(*attempt - PaneRecovery::Clock::now())
                  : std::chrono::seconds{0};
      ShowOwnPage({OwnPageKind::kUnreachable, "", static_cast<int>(wait.count())}, address);
      return true;
    }
    case Handling::kPassing:
      // From the main loop, once the engine has finished with the failed load.
      retry_ = Glib::signal_idle().connect([this, address] {
        if (IsWebAddress(address)) Load(address, true);
        return false;
      });
      return true;
    case Handling::kRefused:
      ShowOwnPage({OwnPageKind::kRefused, address, 0}, address);
      return true;
    case Handling::kNotAPage:
      // Also how the engine ends a load that a newer navigation replaced.
      if (address != address_) {
        policy_->TakeRefusedType();
        return true;
      }
      [[fallthrough]];
    case Handling::kCannotShow: {
      const std::string type = policy_->TakeRefusedType();
      ShowOwnPage({OwnPageKind::kCannotShow,
                   type.empty() ? failure.what
                                : "llegó un archivo de tipo " + type + ", que no es una página web",
                   0},
                  address);
      return true;
    }
    case Handling::kCutShort:
      return true;
  }
  return false;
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
  main_resource_handler_ =
      g_signal_connect(main_resource_.get(), "failed", G_CALLBACK(OnMainResourceFailed), this);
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
  // The engine ended the process for an address of a local scheme that it refused before the
  // load's document was committed: the page's redirect to a file of the machine, which the
  // engine refuses in the web process and then holds against that process. No crash: the page
  // is not loaded again, which would only be refused again, and the window says why.
  if (const std::string refused = policy_->TakeRefusedAddress(); !refused.empty() && !committed_) {
    recovery_->ProcessGone();
    tracker_.Terminated(true);
    const std::string address = IsWebAddress(provisional_) ? provisional_ : PageShown();
    retry_ = Glib::signal_idle().connect([this, refused, address] {
      ShowOwnPage({OwnPageKind::kRefused, refused, 0}, address);
      return false;
    });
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
    ShowOwnPage({OwnPageKind::kClosed, "", 0}, page);
  }
}

VisiblePart WebKitPane::Visible() const {
  int host_width = host_.get_mapped() ? host_.get_allocated_width() : 0;
  if (host_width <= 1) {
    // A window still hidden for its first page: the layout will span the window's width.
    int unused = 0;
    host_.get_size_request(host_width, unused);
    if (host_width <= 0) {
      if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(host_.gobj())); GTK_IS_WINDOW(top)) {
        gtk_window_get_default_size(GTK_WINDOW(top), &host_width, &unused);
      }
    }
  }
  if (host_width <= 0) return {0, width_px_};
  // The layout shows its children from its own left edge to its right one.
  const int from = std::clamp(-left_px_, 0, width_px_);
  const int to = std::clamp(host_width - left_px_, from, width_px_);
  return {from, to - from};
}

void WebKitPane::ShowOwnPage(const OwnPage& page, const std::string& address) {
  ForgetMainResource();
  // Its commit is no page shown of the site's, and its load is the pane's own.
  error_page_next_ = true;
  tracker_.QuietRequested();
  // Shown under the page's own address, which the window's ActualizarWeb asks for again.
  webkit_web_view_load_alternate_html(view_.get(), OwnPageHtml(page, Visible()).c_str(),
                                      address.empty() ? "about:blank" : address.c_str(), nullptr);
  notice_shown_ = true;
  shown_part_ = Visible();
  Reschedule();
}

void WebKitPane::FitOwnPage() {
  if (!notice_shown_) return;
  // A script sent before the program's page is in the view would reach the document it
  // replaces; the end of its load fits it instead.
  if (webkit_web_view_is_loading(view_.get())) return;
  const VisiblePart part = Visible();
  if (part.left == shown_part_.left && part.width == shown_part_.width) return;
  shown_part_ = part;
  // The program's own page only: a page of the site's is never touched.
  const std::string script =
      "(function(){var a=document.getElementById('aviso');"
      "if(a){a.style.marginLeft='" +
      std::to_string(part.left) + "px';a.style.width='" + std::to_string(part.width) + "px';}})()";
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// A page that raises dialogs without end does nothing else, and would never act on a command:
// it is stuck, whatever the engine reads. Its web process is ended at once; a navigation under
// way is made again in a new one, and a page that was on the screen gives way to the notice
// (loaded again, it would only loop again).
void WebKitPane::EndFloodingPage() {
  const std::string address = Uri();  // gone once the process is
  webkit_web_view_terminate_web_process(view_.get());
  if (tracker_.Unresponsive() == ReadyStateTracker::Stuck::kEndAndRetry && IsWebAddress(address)) {
    Load(address);
    return;
  }
  ShowOwnPage({OwnPageKind::kClosed, "", 0}, PageShown());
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
