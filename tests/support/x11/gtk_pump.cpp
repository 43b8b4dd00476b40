#include "gtk_pump.h"

#include <glibmm/init.h>
#include <glibmm/main.h>

namespace orvando::testing {
namespace {

// Keeps a main-loop source attached for as long as one pump runs, even when done throws.
class ConnectionGuard {
 public:
  explicit ConnectionGuard(sigc::connection connection) : connection_(connection) {}
  ~ConnectionGuard() { connection_.disconnect(); }
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

 private:
  sigc::connection connection_;
};

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  Glib::init();
  auto context = Glib::MainContext::get_default();
  // A blocking iteration would otherwise sleep until the next event, however late, and miss
  // both the deadline and conditions that change without an event in this process.
  ConnectionGuard waker(Glib::signal_timeout().connect([] { return true; }, 10));
  bool result = done();
  while (!result && Clock::now() < deadline) {
    context->iteration(true);
    result = done();
  }
  return result;
}

void PumpFor(std::chrono::milliseconds duration) {
  PumpUntil([] { return false; }, duration);
}

}  // namespace orvando::testing
