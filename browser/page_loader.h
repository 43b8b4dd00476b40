#pragma once

#include <string>

#include "pane.h"

namespace orvando {

// The window events the loader processes while it waits.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Dispatches every event already waiting for any window of the program, then returns.
  virtual void ProcessPending() = 0;
  // Sleeps until at least one event arrives, then dispatches what is waiting.
  virtual void WaitForEvents() = 0;
  // True once the program is ending: every wait is abandoned and never resumes.
  virtual bool Ending() const = 0;
};

// Navigates the pane to the address and holds the caller, processing window events, until
// the pane reports ready state 4. Handlers run meanwhile may call LoadPage again; the
// inner wait then ends first. The wait also ends, without touching the pane again, when the
// pane is gone (its window closed) or the program is ending. Errors of the pane pass out.
void LoadPage(const PaneHandle& pane, const std::string& address, EventSource& events);

}  // namespace orvando
