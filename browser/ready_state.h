#pragma once

#include <cstdint>

namespace orvando {

// Turns the engine's load events into the pane's ReadyState for its latest navigation.
// As measured on this engine: a cancelled load reports FINISHED while the next one is
// already running, a failed load reports FINISHED after load-failed, a killed web process
// reports nothing but its termination, and a navigation that starts no load (a fragment of
// the same page, back with no history) only turns is-loading off. Every path ends in 4.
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
  }
  // The end of a load counts only once the asked-for load has started: until then, FINISHED
  // and is-loading turning off belong to the load it replaced, which the engine may report
  // after the request. FINISHED while the engine is still loading never counts.
  void Finished(bool is_loading) {
    if (!is_loading && started_) state_ = kComplete;
  }
  void LoadingChanged(bool is_loading) {
    if (!is_loading && started_) state_ = kComplete;
  }
  // True when the engine stopped loading before the asked-for load started: either it is
  // about to start, or it never will (a fragment of the same page). The pane looks again a
  // moment later and calls Settled if nothing has started by then.
  bool AwaitsStart() const { return !started_ && state_ != kComplete; }
  void Settled() {
    if (!started_) state_ = kComplete;
  }
  void ProcessTerminated() { state_ = kComplete; }
  // The load ran past its bound and was stopped.
  void Stopped() { state_ = kComplete; }

 private:
  std::int32_t state_ = kUninitialized;
  bool started_ = true;
};

}  // namespace orvando
