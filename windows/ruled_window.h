#pragma once

#include <functional>

namespace orvando {

// What the window rule needs of a window. The toolkit's windows implement it; the rule
// itself knows no toolkit, so it runs without a display in the tests.
class RuledWindow {
 public:
  virtual ~RuledWindow() = default;
  virtual void Form_Load() = 0;
  virtual void ShowWindow() = 0;
  // An open window shown again comes to the front, otherwise unchanged.
  virtual void PresentWindow() = 0;
  virtual void HideWindow() = 0;
  virtual void DropPane() = 0;
  // Shown modal: no other window of the program takes input while it is open.
  virtual void MakeModal(RuledWindow* centre_over) = 0;
  virtual bool Busy() const = 0;

  // Set by the rule: the user (or the window itself) asks to close it.
  std::function<void()> on_close_request;
  // Set by the rule: the last handler of the window that may process events has returned.
  std::function<void()> on_settled;
};

}  // namespace orvando
