#pragma once

#include <glibmm/exceptionhandler.h>

#include <type_traits>

namespace orvando {

// The body of a C callback (an engine or toolkit signal connected with g_signal_connect, an
// asynchronous call's answer, a GLib source): an exception must never cross the C frame that
// called it, where it would end the program without a word. It goes to the program's one
// error handler instead (installed with Glib::add_exception_handler), as an exception in a
// gtkmm slot does, and the callback returns the value given for that case.
template <typename Body, typename Result = std::invoke_result_t<Body>>
  requires(!std::is_void_v<Result>)
Result Guarded(Body&& body, Result on_error = Result{}) noexcept {
  try {
    return body();
  } catch (...) {
    Glib::exception_handlers_invoke();
    return on_error;
  }
}

template <typename Body>
  requires std::is_void_v<std::invoke_result_t<Body>>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

}  // namespace orvando
