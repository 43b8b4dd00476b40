#include "window_rule.h"

#include <algorithm>

namespace orvando {

WindowRule::WindowRule(WindowRuleHost host) : host_(std::move(host)) {}

WindowRule::~WindowRule() {
  // Windows go before the slots that describe them; nothing may call back into the rule.
  for (auto& slot : slots_) {
    if (slot->window) {
      slot->window->on_close_request = nullptr;
      slot->window->on_settled = nullptr;
    }
  }
  for (auto& window : closed_) window->on_settled = nullptr;
  closed_.clear();
  for (auto& slot : slots_) slot->window.reset();
}

WindowSlot& WindowRule::AddSlot(std::string name,
                                std::function<std::unique_ptr<RuledWindow>()> make) {
  auto slot = std::make_unique<WindowSlot>();
  slot->name = std::move(name);
  slot->make = std::move(make);
  slots_.push_back(std::move(slot));
  return *slots_.back();
}

WindowSlot* WindowRule::Find(const std::string& name) {
  for (auto& slot : slots_) {
    if (slot->name == name) return slot.get();
  }
  return nullptr;
}

bool WindowRule::Load(WindowSlot& slot) {
  slot.window = slot.make();
  slot.state = WindowSlot::State::Loading;
  ++live_;
  RuledWindow* window = slot.window.get();
  window->on_close_request = [this, &slot, window] {
    if (slot.window.get() == window) Close(slot);
  };
  window->Form_Load();
  // The program may have ended inside the load; nothing is shown then.
  if (ending_ || slot.window.get() != window) return false;
  slot.state = WindowSlot::State::Open;
  return true;
}

void WindowRule::ShowModeless(WindowSlot& slot) {
  if (ending_) return;
  switch (slot.state) {
    case WindowSlot::State::Open:
      slot.window->PresentWindow();
      return;
    case WindowSlot::State::Loading:
      // Its first show is still waiting for the page, and shows it when that is complete.
      return;
    case WindowSlot::State::Empty:
    case WindowSlot::State::Closed:
      if (Load(slot)) slot.window->ShowWindow();
      return;
  }
}

void WindowRule::ShowModal(WindowSlot& slot, WindowSlot* centre_over) {
  if (ending_) return;
  if (slot.state == WindowSlot::State::Loading) return;
  if (slot.state != WindowSlot::State::Open) {
    if (!Load(slot)) return;
    RuledWindow* owner = centre_over && centre_over->state == WindowSlot::State::Open
                             ? centre_over->window.get()
                             : nullptr;
    slot.window->MakeModal(owner);
    slot.window->ShowWindow();
  } else {
    slot.window->PresentWindow();
  }
  // The caller resumes only when this very window has been closed.
  RuledWindow* window = slot.window.get();
  while (!ending_ && slot.window.get() == window) host_.wait_for_events();
}

void WindowRule::Close(WindowSlot& slot) {
  if (!slot.window) return;
  std::unique_ptr<RuledWindow> window = std::move(slot.window);
  window->on_close_request = nullptr;
  window->HideWindow();
  // Waits on the pane end at their next pass, without touching it again.
  window->DropPane();
  slot.state = WindowSlot::State::Closed;
  --live_;
  Retire(std::move(window));
  if (live_ == 0) EndProgram();
}

void WindowRule::Retire(std::unique_ptr<RuledWindow> window) {
  RuledWindow* raw = window.get();
  closed_.push_back(std::move(window));
  auto destroy = [this, raw] {
    auto it = std::find_if(closed_.begin(), closed_.end(),
                           [raw](const auto& w) { return w.get() == raw; });
    if (it != closed_.end() && !(*it)->Busy()) closed_.erase(it);
  };
  // A window whose handler is still on the stack goes when that handler has returned.
  raw->on_settled = [this, destroy] { host_.defer(destroy); };
  if (!raw->Busy()) host_.defer(destroy);
}

void WindowRule::EndProgram() {
  if (ending_) return;
  ending_ = true;
  for (auto& slot : slots_) {
    if (slot->window) slot->window->HideWindow();
  }
  host_.end();
}

}  // namespace orvando
