#pragma once

// The rules of a unit that depend on time, driven with a scripted clock: a case reads the clock
// at times counted from its start, and the unit's deadlines are told the same way.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

namespace orvando {

template <typename Clock>
struct ScriptedClock {
  typename Clock::time_point start{};
  typename Clock::time_point At(long long ms) const {
    return start + std::chrono::milliseconds(ms);
  }
  // The deadline in milliseconds from the start, or -1 for none.
  long long FromStart(const std::optional<typename Clock::time_point>& deadline) const {
    return deadline
               ? std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - start).count()
               : -1;
  }
};

// A named row of a table of cases, each run on a fresh script.
template <typename Script>
struct ScriptCase {
  const char* name;
  std::function<void(Script&)> run;
};

template <typename Script>
void PrintTo(const ScriptCase<Script>& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace orvando
