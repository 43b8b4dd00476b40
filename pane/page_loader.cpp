#include "page_loader.h"

#include <cstdint>

namespace orvando {

void LoadPage(const PaneHandle& pane, const std::string& address, EventSource& events,
              std::chrono::milliseconds bound) {
  if (auto p = pane.lock()) {
    p->Navigate(address);
  } else {
    return;
  }
  // The flag and the deadline belong to this call alone: a wait started inside it has its
  // own, and this one's deadline may pass while that one runs; it then ends at its next read.
  const EventSource::Clock::time_point deadline = events.Now() + bound;
  events.ProcessPending();

  bool waiting = true;
  bool first_pass = true;
  while (waiting) {
    if (events.Ending()) return;
    // The first pass only takes what is already waiting, so a page complete by then ends the
    // wait after two passes and one read. Later passes sleep until something happens or the
    // deadline comes: the state can only change through an event.
    if (first_pass) {
      events.ProcessPending();
      first_pass = false;
    } else {
      events.WaitForEventsUntil(deadline);
    }
    if (events.Ending()) return;
    auto p = pane.lock();
    if (!p) return;
    const std::int32_t state = p->ReadyState();
    if (state == READYSTATE_COMPLETE || events.Now() >= deadline) waiting = false;
  }
}

}  // namespace orvando
