#include "glib_event_source.h"

#include <glibmm/main.h>

namespace orvando {

namespace {
// A source that re-arms itself on every dispatch would keep "pending" true for ever; past
// this many dispatches the pass returns and the wait goes on with its next pass.
constexpr int kMaxDispatchesPerPass = 10000;
}  // namespace

void GlibEventSource::ProcessPending() {
  auto context = Glib::MainContext::get_default();
  for (int i = 0; i < kMaxDispatchesPerPass && !ending_ && context->pending(); ++i) {
    context->iteration(false);
  }
}

void GlibEventSource::WaitForEvents() {
  if (ending_) return;
  Glib::MainContext::get_default()->iteration(true);
}

void GlibEventSource::WaitForEventsUntil(Clock::time_point deadline) {
  if (ending_) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) {
    ProcessPending();
    return;
  }
  // A timer of its own wakes the sleep at the deadline; it goes with the sleep, whether it
  // was the event that ended it or not.
  GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
  g_source_set_callback(
      timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(timer, g_main_context_default());
  Glib::MainContext::get_default()->iteration(true);
  g_source_destroy(timer);
  g_source_unref(timer);
}

}  // namespace orvando
