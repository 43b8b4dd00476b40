#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "pane.h"

namespace orvando {

// A wait that has not seen its page complete after this long ends all the same: a site that
// accepts the connection and never answers would otherwise hold its caller, and at start-up
// keep the program out of sight, for ever. The load itself goes on.
inline constexpr std::chrono::milliseconds kLoadBound{30000};

// The window events the loader processes while it waits.
class EventSource {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~EventSource() = default;
  // Dispatches every event already waiting for any window of the program, then returns.
  virtual void ProcessPending() = 0;
  // Sleeps until at least one event arrives, then dispatches what is waiting.
  virtual void WaitForEvents() = 0;
  // The same, but wakes by the deadline at the latest, with or without an event.
  virtual void WaitForEventsUntil(Clock::time_point deadline) = 0;
  virtual Clock::time_point Now() const = 0;
  // True once the program is ending: every wait is abandoned and never resumes.
  virtual bool Ending() const = 0;
};

// The address of a page of the site: its root followed by the page's path.
inline std::string PageAddress(std::string_view site_root, std::string_view path) {
  return std::string(site_root) + std::string(path);
}

// Navigates the pane to the address and holds the caller, processing window events, until
// the pane reports ready state 4. Handlers run meanwhile may call LoadPage again; the
// inner wait then ends first. The wait also ends, without touching the pane again, when the
// pane is gone (its window closed) or the program is ending, and once the bound has passed
// since the navigation without a read of 4; the pane then goes on loading, and nothing stops
// it. Errors of the pane pass out.
void LoadPage(const PaneHandle& pane, const std::string& address, EventSource& events,
              std::chrono::milliseconds bound = kLoadBound);

}  // namespace orvando
