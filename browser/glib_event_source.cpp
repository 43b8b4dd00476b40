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

}  // namespace orvando
