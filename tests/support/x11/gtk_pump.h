#pragma once

// Running the toolkit's main loop from a test. A test drives a window by letting the default
// main context dispatch what is pending until the state it waits for shows up.

#include <chrono>
#include <functional>

namespace orvando::testing {

// Dispatches the default main context until done returns true or timeout has passed, and
// returns the last answer of done. The context wakes at least every 10 ms even when no event
// arrives, so a condition that another process brings about (a window manager, a helper) is
// noticed without delay. done is asked before the first iteration and after every one.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Dispatches the default main context for the given time.
void PumpFor(std::chrono::milliseconds duration);

}  // namespace orvando::testing
