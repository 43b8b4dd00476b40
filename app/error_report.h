#pragma once

#include <exception>
#include <functional>
#include <string>

namespace orvando {

// An error that reached a handler's edge, as the report shows it.
struct ErrorDescription {
  int number;
  std::string description;
};

ErrorDescription Describe(std::exception_ptr error);

// The report's text.
std::string ErrorReportText(const ErrorDescription& error);

// Shows the report in a message box and waits for the user to acknowledge it.
void ShowErrorReport(const ErrorDescription& error);

}  // namespace orvando
