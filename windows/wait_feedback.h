#pragma once

namespace orvando {

// Held by every page wait. While at least one wait is pending, every visible window of the
// program shows the toolkit's busy pointer ("progress"), over the pane as well: the windows
// stay usable meanwhile, so the pointer is the one sign that the program is working. When the
// last wait ends, each window gets back the pointer it had, or the one it asked for meanwhile
// (the pane changes its pointer as the page under it changes).
class WaitFeedback {
 public:
  WaitFeedback();
  ~WaitFeedback();
  WaitFeedback(const WaitFeedback&) = delete;
  WaitFeedback& operator=(const WaitFeedback&) = delete;
};

}  // namespace orvando
