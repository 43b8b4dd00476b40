#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace orvando {

// Turns the engine's load events into the pane's ReadyState for its latest navigation.
// As measured on this engine: a cancelled load reports load-failed "cancelled" and FINISHED,
// after the request that replaced it and sometimes after a first STARTED of the new load,
// with is-loading turning off in between; a failed load reports FINISHED after load-failed;
// a killed web process reports nothing but its termination; and a navigation that starts no
// load (a fragment of the same page, back with no history) only turns is-loading off. Every
// path ends in 4.
//
// The rules that depend on time are here too, driven by the caller's clock: the pane asks for
// the next deadline, wakes then and calls Due.
class ReadyStateTracker {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for a replacing load to start; a navigation that loads nothing is complete.
  static constexpr std::chrono::milliseconds kSettleDelay{100};
  // How long the engine has to end a load whose document was cut short before the pane stops
  // it.
  static constexpr std::chrono::milliseconds kCutShortDelay{200};

  // READYSTATE_UNINITIALIZED .. READYSTATE_COMPLETE
  static constexpr std::int32_t kUninitialized = 0;
  static constexpr std::int32_t kLoading = 1;
  static constexpr std::int32_t kInteractive = 3;
  static constexpr std::int32_t kComplete = 4;

  std::int32_t state() const { return state_; }

  // A navigation of the program's or the person's, not one the pane makes again by itself.
  void NewNavigation() { retried_ = false; }
  // A navigation was asked for: the previous page's completion no longer counts, nor its
  // pending rules.
  void NavigationRequested() {
    quiet_ = false;
    state_ = kLoading;
    started_ = false;
    reached_ = false;
    settle_at_.reset();
    cut_short_at_.reset();
    retry_pending_ = false;
  }
  // A load the pane makes of its own accord once the latest navigation is over: the page
  // loaded again after its web process died, a site that could not be reached asked again,
  // the pane's notice. Nobody waits for it: the ready state stays complete through it.
  void QuietRequested() {
    quiet_ = true;
    state_ = kComplete;
    started_ = true;
    reached_ = true;
    settle_at_.reset();
    cut_short_at_.reset();
    retry_pending_ = false;
  }
  bool Quiet() const { return quiet_; }
  // Right after asking: an engine that is not loading has nothing left to do for it.
  void AfterRequest(bool is_loading) {
    if (!is_loading) state_ = kComplete;
  }
  void Started() {
    if (quiet_) return;
    state_ = kLoading;
    started_ = true;
  }
  void Redirected() { Started(); }
  void Committed() {
    if (quiet_) return;
    state_ = kInteractive;
    started_ = true;
    reached_ = true;
  }
  // load-failed. A cancelled load is the one the navigation replaced (or a stop, which ends
  // the wait by itself); any other failure is the navigation's own, and its end counts.
  void Failed(bool cancelled) {
    if (!cancelled) reached_ = true;
  }
  // The end of a load counts only once the asked-for load has committed or failed: until
  // then, FINISHED and is-loading turning off belong to the load it replaced, which the
  // engine may report after the request, and after a STARTED. FINISHED while the engine is
  // still loading never counts.
  void Finished(bool is_loading) {
    if (!is_loading && reached_) state_ = kComplete;
  }
  void LoadingChanged(bool is_loading) {
    if (!is_loading && reached_) state_ = kComplete;
  }
  // True when the engine has not begun the asked-for load at all.
  bool AwaitsStart() const { return !started_ && state_ != kComplete; }
  // True when the engine stopped loading before the asked-for load committed or failed:
  // either its events are still to come, or there will be none (a fragment of the same
  // page). The pane looks again a moment later and calls Settled if the engine is idle then.
  bool Unsettled() const { return !reached_ && state_ != kComplete; }
  void Settled() {
    if (!reached_) state_ = kComplete;
  }
  void ProcessTerminated() { state_ = kComplete; }

  // The engine stopped loading (FINISHED or is-loading off, already reported). Before the
  // asked-for load committed or failed, the pane looks again kSettleDelay later.
  void EngineStopped(Clock::time_point now) {
    if (Unsettled()) settle_at_ = now + kSettleDelay;
  }
  // A new document began or was committed: an earlier document's cut no longer counts.
  void DocumentChanged() { cut_short_at_.reset(); }
  // The connection broke in the middle of the committed document. The engine reports that as
  // the load's failure and ends it, but not when the cut comes while the document waits for
  // one of its scripts: then the load never ends. If the engine has not ended it
  // kCutShortDelay later, the pane stops it.
  void DocumentCutShort(Clock::time_point now) { cut_short_at_ = now + kCutShortDelay; }

  // The earliest time a rule wants to be looked at again, if any.
  std::optional<Clock::time_point> Deadline() const {
    if (settle_at_ && cut_short_at_) return std::min(*settle_at_, *cut_short_at_);
    return settle_at_ ? settle_at_ : cut_short_at_;
  }
  // Applies the rules whose time has come; true when the pane must stop the engine's load.
  bool Due(Clock::time_point now, bool engine_loading) {
    if (settle_at_ && *settle_at_ <= now) {
      settle_at_.reset();
      if (!engine_loading) Settled();
    }
    if (cut_short_at_ && *cut_short_at_ <= now) {
      cut_short_at_.reset();
      return state_ != kComplete && engine_loading;
    }
    return false;
  }

  // The web process ended. When it died (not ended by the program) before it began the
  // latest navigation, that navigation went with it, and the pane would stay empty: true
  // tells the pane to make it again, once, in a new process, from the main loop, while its
  // wait goes on. Otherwise the navigation is over.
  bool Terminated(bool by_program) {
    if (!by_program && AwaitsStart() && !retried_ && !retry_pending_) {
      retried_ = true;
      retry_pending_ = true;
      return true;
    }
    ProcessTerminated();
    return false;
  }
  // The pane is making the navigation again; false if a newer navigation replaced it.
  bool TakeRetry() {
    const bool pending = retry_pending_;
    retry_pending_ = false;
    return pending;
  }

  enum class Stuck { kLeave, kEnd, kEndAndRetry };
  // The web process stopped answering. While a load is under way it would never end: the
  // process is ended and the navigation made once more in a new process; a page that gets
  // that one stuck too is given up, its load ending with the pane empty.
  Stuck Unresponsive() {
    if (state_ == kComplete) return Stuck::kLeave;
    if (retried_) return Stuck::kEnd;
    retried_ = true;
    return Stuck::kEndAndRetry;
  }

 private:
  std::int32_t state_ = kUninitialized;
  bool started_ = true;
  bool reached_ = true;
  // The latest navigation was already made again after its process got stuck or died.
  bool retried_ = false;
  bool retry_pending_ = false;
  bool quiet_ = false;
  std::optional<Clock::time_point> settle_at_;
  std::optional<Clock::time_point> cut_short_at_;
};

}  // namespace orvando
