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
  void NavigationRequested() { state_ = kLoading; }
  // Right after asking: an engine that is not loading has nothing left to do for it.
  void AfterRequest(bool is_loading) {
    if (!is_loading) state_ = kComplete;
  }
  void Started() { state_ = kLoading; }
  void Redirected() { state_ = kLoading; }
  void Committed() { state_ = kInteractive; }
  // FINISHED while the engine is still loading belongs to a load that a newer one replaced.
  void Finished(bool is_loading) {
    if (!is_loading) state_ = kComplete;
  }
  void LoadingChanged(bool is_loading) {
    if (!is_loading) state_ = kComplete;
  }
  void ProcessTerminated() { state_ = kComplete; }
  // The load ran past its bound and was stopped.
  void Stopped() { state_ = kComplete; }

 private:
  std::int32_t state_ = kUninitialized;
};

}  // namespace orvando
