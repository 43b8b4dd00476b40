#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ruled_window.h"

namespace orvando {

// One window's single instance slot.
struct WindowSlot {
  enum class State { Empty, Loading, Open, Closed };

  std::string name;
  std::function<std::unique_ptr<RuledWindow>()> make;
  std::unique_ptr<RuledWindow> window;
  State state = State::Empty;
};

// The services the rule takes from the program around it.
struct WindowRuleHost {
  // Processes window events until something happens; used by the modal wait.
  std::function<void()> wait_for_events;
  // Runs a function once the current event has been handled (a window is never destroyed
  // from inside its own handler).
  std::function<void(std::function<void()>)> defer;
  // Every wait is abandoned and the main loop stops.
  std::function<void()> end;
};

// Creates, shows, closes and re-creates the program's windows: a window is built hidden,
// loaded (page included) and only then shown; an open window shown again is brought to the
// front unchanged; a closed window is destroyed, pane and history included, and built
// afresh next time. The program ends when its last window has been closed.
class WindowRule {
 public:
  explicit WindowRule(WindowRuleHost host);
  ~WindowRule();

  WindowSlot& AddSlot(std::string name, std::function<std::unique_ptr<RuledWindow>()> make);
  WindowSlot* Find(const std::string& name);

  void ShowModeless(WindowSlot& slot);
  // Returns once the window has been closed (or the program is ending).
  void ShowModal(WindowSlot& slot, WindowSlot* centre_over);
  void Close(WindowSlot& slot);
  void EndProgram();

  bool Ending() const { return ending_; }
  // Windows loading or open.
  int LiveWindows() const { return live_; }
  // Closed windows whose handlers are still on the stack, waiting to be destroyed.
  std::size_t Pending() const { return closed_.size(); }

 private:
  // Builds and loads the window; false when it did not come to be shown.
  bool Load(WindowSlot& slot);
  void Retire(std::unique_ptr<RuledWindow> window);

  WindowRuleHost host_;
  std::vector<std::unique_ptr<WindowSlot>> slots_;
  std::vector<std::unique_ptr<RuledWindow>> closed_;
  int live_ = 0;
  bool ending_ = false;
};

}  // namespace orvando
