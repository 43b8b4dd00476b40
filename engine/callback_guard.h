#pragma once

#include <glibmm/exceptionhandler.h>

#include <type_traits>

namespace orvando {

// The body of a C callback (an engine or toolkit signal connected with g_signal_connect, an
// asynchronous call's answer, a GLib source): an exception must never cross the C frame that
// called it, where it would end the program without a word. It goes to the program's one
// error handler instead (installed with Glib::add_exception_handler), as an exception in a
// gtkmm slot does, and the callback's result is then the fallback's.
template <typename Body, typename Fallback>
std::invoke_result_t<Body> Guarded(Body&& body, Fallback&& fallback) noexcept {
  try {
    return body();
  } catch (...) {
    Glib::exception_handlers_invoke();
    return fallback();
  }
}

template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

}  // namespace orvando
