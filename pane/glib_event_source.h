#pragma once

#include "page_loader.h"

namespace orvando {

// Window events from GLib's default main context, the one every window and pane uses.
class GlibEventSource : public EventSource {
 public:
  void ProcessPending() override;
  void WaitForEvents() override;
  void WaitForEventsUntil(Clock::time_point deadline) override;
  Clock::time_point Now() const override { return Clock::now(); }
  bool Ending() const override { return ending_; }

  // From now on every wait is abandoned at its next pass.
  void SetEnding() { ending_ = true; }

 private:
  bool ending_ = false;
};

}  // namespace orvando
