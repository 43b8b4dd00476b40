#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvando {

// The ready state that ends every wait: the latest navigation is complete.
inline constexpr std::int32_t READYSTATE_COMPLETE = 4;

// A browser pane as the program sees it: exactly the operations it uses and no others.
// Sizes are in twips, the unit of every window definition of the program.
class Pane {
 public:
  virtual ~Pane() = default;

  // Starts loading the address and returns at once; from this call on ReadyState reports
  // the new navigation, never the page shown before it.
  virtual void Navigate(const std::string& address) = 0;
  // 0 to 4 for the latest navigation; 4 is reached by every navigation, failed ones included.
  virtual std::int32_t ReadyState() const = 0;
  // Both say whether there was an earlier (later) page to go to; with none, nothing happens.
  virtual bool GoBack() = 0;
  virtual bool GoForward() = 0;
  virtual void Refresh() = 0;
  virtual void Width(float twips) = 0;
  virtual void Height(float twips) = 0;
};

// A waiting load holds its pane only through this handle: a pane whose window was closed
// meanwhile is gone, and the wait must end without touching it.
using PaneHandle = std::weak_ptr<Pane>;

}  // namespace orvando
