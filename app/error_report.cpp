/*
 * Turns a caught exception into a number and a text, and puts them before the user in a dialog.
 * Application::Fail calls Describe first and hands the result to the reporter, by default
 * ShowErrorReport.
 */
#include "error_report.h"

#include <gtkmm/messagedialog.h>

#include <new>

#include "errors.h"

namespace orvando {

namespace {
constexpr int kErrorOutOfMemory = 7;
constexpr int kErrorInternal = 51;
}  // namespace

ErrorDescription Describe(std::exception_ptr error) {
  try {
    // Rethrowing lets the handlers sort the error by type, so the pointer must not be null.
    // std::bad_alloc derives from std::exception and has to be caught before it, or it would be
    // numbered 51 instead of 7.
    std::rethrow_exception(error);
  } catch (const RuntimeError& e) {
    return {e.number(), e.what()};
  } catch (const std::bad_alloc&) {
    return {kErrorOutOfMemory, "Memoria insuficiente"};
  } catch (const std::exception& e) {
    return {kErrorInternal, e.what()};
  } catch (...) {
    return {kErrorInternal, "Error interno desconocido"};
  }
}

std::string ErrorReportText(const ErrorDescription& error) {
  return "Se ha producido el error '" + std::to_string(error.number) +
         "' en tiempo de ejecución:\n\n" + error.description;
}

void ShowErrorReport(const ErrorDescription& error) {
  // No stock buttons: they would be labelled in English.
  Gtk::MessageDialog dialog(ErrorReportText(error), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_NONE,
                            true);
  dialog.set_title("Orvando");
  dialog.add_button("_Aceptar", Gtk::RESPONSE_OK);
  dialog.set_default_response(Gtk::RESPONSE_OK);
  dialog.run();
}

}  // namespace orvando
