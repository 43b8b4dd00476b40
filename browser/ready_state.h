#pragma once

#include <cstdint>

namespace orvando {

// Turns the engine's load events into the pane's ReadyState for its latest navigation.
// As measured on this engine: a cancelled load reports load-failed "cancelled" and FINISHED,
// after the request that replaced it and sometimes after a first STARTED of the new load,
// with is-loading turning off in between; a failed load reports FINISHED after load-failed;
// a killed web process reports nothing but its termination; and a navigation that starts no
// load (a fragment of the same page, back with no history) only turns is-loading off. Every
// path ends in 4.
class ReadyStateTracker {
 public:
  // READYSTATE_UNINITIALIZED .. READYSTATE_COMPLETE
  static constexpr std::int32_t kUninitialized = 0;
  static constexpr std::int32_t kLoading = 1;
  static constexpr std::int32_t kInteractive = 3;
  static constexpr std::int32_t kComplete = 4;

  std::int32_t state() const { return state_; }

  // A navigation was asked for: the previous page's completion no longer counts.
  void NavigationRequested() {
    state_ = kLoading;
    started_ = false;
    reached_ = false;
  }
  // Right after asking: an engine that is not loading has nothing left to do for it.
  void AfterRequest(bool is_loading) {
    if (!is_loading) state_ = kComplete;
  }
  void Started() {
    state_ = kLoading;
    started_ = true;
  }
  void Redirected() { Started(); }
  void Committed() {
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

 private:
  std::int32_t state_ = kUninitialized;
  bool started_ = true;
  bool reached_ = true;
};

}  // namespace orvando
