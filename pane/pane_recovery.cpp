#include "pane_recovery.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include "callback_guard.h"
#include "page_dialogs.h"

namespace orvando {

namespace {

// How long an attempt that came due while the engine was loading waits before it looks again.
constexpr std::chrono::milliseconds kBusyPause{500};

PageRecovery::Clock::time_point Now() { return PageRecovery::Clock::now(); }

}  // namespace

// The question out to the web process. Its answer may come after the recovery has gone, or
// never: the probe outlives it, and the answer frees it.
struct PaneRecovery::Probe {
  PaneRecovery* recovery;  // null once nobody waits for the answer
};

PaneRecovery::PaneRecovery(WebKitWebView* view, const PageDialogs& dialogs,
                           std::function<void()> changed)
    : view_(view), dialogs_(dialogs), changed_(std::move(changed)) {}

PaneRecovery::~PaneRecovery() {
  probe_timer_.disconnect();
  ForgetProbe();
  if (network_handler_ != 0) g_signal_handler_disconnect(network_.get(), network_handler_);
}

bool PaneRecovery::Stuck() const {
  if (dialogs_.Flooding()) return true;
  const bool silent = !webkit_web_view_get_is_web_process_responsive(view_) ||
                      (process_alive_ && rules_.Stuck(Now()));
  return silent && !dialogs_.HoldsProcess();
}

bool PaneRecovery::EndIfStuck() {
  if (!Stuck()) return false;
  webkit_web_view_terminate_web_process(view_);
  return true;
}

void PaneRecovery::Committed(bool error_page) {
  if (!error_page) rules_.Shown();
  // A question out to the process before this commit is forgotten.
  ForgetProbe();
  if (!process_alive_) {
    process_alive_ = true;
    probe_timer_ = Glib::signal_timeout().connect(
        [this] {
          ProbeTick();
          return true;
        },
        static_cast<unsigned>(PageRecovery::kProbeEvery.count()));
  }
}

std::optional<PaneRecovery::Clock::time_point> PaneRecovery::Unreachable() {
  // The system's network monitor is asked for once a page could not reach its site: made at
  // the start, it would cost every start a look at the system's network.
  if (!network_) {
    network_ = GObjectPtr<GNetworkMonitor>::Share(g_network_monitor_get_default());
    network_handler_ =
        g_signal_connect(network_.get(), "network-changed", G_CALLBACK(OnNetworkChanged), this);
  }
  rules_.Unreachable(Now());
  changed_();
  return rules_.Deadline();
}

void PaneRecovery::PersonActed() {
  rules_.PersonActed(Now());
  changed_();
}

PaneRecovery::AfterDeath PaneRecovery::Died() {
  ProcessGone();
  return rules_.Died(Now());
}

void PaneRecovery::ProcessGone() {
  process_alive_ = false;
  probe_timer_.disconnect();
  ForgetProbe();
}

bool PaneRecovery::AttemptDue(bool engine_loading) {
  const auto now = Now();
  if (engine_loading) {
    // The engine's error page is going up: an attempt in the middle of it would cancel it.
    if (const auto due = rules_.Deadline(); due && *due <= now) rules_.Postpone(now + kBusyPause);
    return false;
  }
  return rules_.AttemptDue(now);
}

void PaneRecovery::ProbeTick() {
  const auto now = Now();
  if (!process_alive_ || !rules_.ProbeDue(now)) return;
  // Answered by the page's own thread, which a script that never returns keeps busy; no
  // script of the page's runs for it and the page cannot see it.
  probe_ = new Probe{this};
  rules_.ProbeSent(now);
  webkit_web_view_can_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY, nullptr,
                                              OnProbeAnswer, probe_);
}

void PaneRecovery::OnProbeAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  Guarded([&] {
    webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (PaneRecovery* self = probe->recovery) {
      self->probe_ = nullptr;
      self->rules_.ProbeAnswered(Now());
    }
  });
  delete probe;
}

void PaneRecovery::ForgetProbe() {
  rules_.ProcessGone();
  if (probe_ == nullptr) return;
  probe_->recovery = nullptr;
  probe_ = nullptr;
}

void PaneRecovery::OnNetworkChanged(GNetworkMonitor*, gboolean, gpointer data) {
  Guarded([data] {
    auto* self = static_cast<PaneRecovery*>(data);
    self->rules_.NetworkChanged(Now());
    self->changed_();
  });
}

}  // namespace orvando
