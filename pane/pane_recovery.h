#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <optional>

#include "gobject_ptr.h"
#include "recovery.h"

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GNetworkMonitor GNetworkMonitor;
typedef struct _WebKitWebView WebKitWebView;

namespace orvando {

class PageDialogs;

// What a pane's page gets when its web process stops answering or dies, or its site cannot be
// reached: the question the pane sends its process for a sign of life, the verdict that the
// process is stuck and its end before a command, and the schedule of the attempts to reach the
// site again, which the system's network monitor brings forward. The rules themselves, and
// their times, are PageRecovery's; this drives them with the engine's view and the clock.
class PaneRecovery {
 public:
  using Clock = PageRecovery::Clock;
  using AfterDeath = PageRecovery::AfterDeath;

  // The dialogs tell a process held by the page's own question from a stuck one; changed
  // tells the pane that the next deadline may have moved.
  PaneRecovery(WebKitWebView* view, const PageDialogs& dialogs, std::function<void()> changed);
  ~PaneRecovery();
  PaneRecovery(const PaneRecovery&) = delete;
  PaneRecovery& operator=(const PaneRecovery&) = delete;

  // The process no longer answers: by the engine's verdict or the pane's own question, unless
  // the page's question holds it; a page that raises dialogs without end is stuck however it
  // reads.
  bool Stuck() const;
  // Before a command: a stuck process would take the command and never act on it. It is ended,
  // and the engine starts a new one for the command. True when it was.
  bool EndIfStuck();
  // A web process has committed a page and not died since.
  bool ProcessAlive() const { return process_alive_; }

  // A navigation of the program's or the person's.
  void NewNavigation() { rules_.NewNavigation(); }
  // A page was committed; an error page of the engine's is no page shown, and attempts for it
  // go on. A commit is a sign of life, perhaps of a new process.
  void Committed(bool error_page);
  // The page could not be had for want of the site; the next attempt's time, if one is
  // scheduled.
  std::optional<Clock::time_point> Unreachable();
  // A failure that passes by itself: true when the page is to be loaded again, once.
  bool RetryPassingFailure() { return rules_.RetryPassingFailure(); }
  // The person pressed, typed or scrolled in the pane: the pane's own loads wait.
  void PersonActed();
  // The page raised a question: the process waits for the program, and owes no answer.
  void QuestionRaised() { rules_.ProbeExcused(); }
  // The web process died by itself: what its page gets next.
  AfterDeath Died();
  // The web process is gone, died or ended by the program.
  void ProcessGone();

  // When the next attempt to reach the site is due, if one is scheduled.
  std::optional<Clock::time_point> Deadline() const { return rules_.Deadline(); }
  // Whether the attempt is due now; one that comes while the engine loads waits a little.
  bool AttemptDue(bool engine_loading);

 private:
  struct Probe;
  void ProbeTick();
  void ForgetProbe();
  static void OnProbeAnswer(GObject* source, GAsyncResult* result, gpointer probe);
  static void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);

  WebKitWebView* view_;
  const PageDialogs& dialogs_;
  std::function<void()> changed_;
  PageRecovery rules_;
  bool process_alive_ = false;
  sigc::connection probe_timer_;
  // The question out to the web process, if any.
  Probe* probe_ = nullptr;
  // The system's network monitor, watched once a page could not reach its site.
  GObjectPtr<GNetworkMonitor> network_;
  unsigned long network_handler_ = 0;
};

}  // namespace orvando
