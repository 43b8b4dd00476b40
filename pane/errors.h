#pragma once

#include <stdexcept>
#include <string>

namespace orvando {

// An error that no handler traps. It carries the number the error report shows beside its
// description.
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// Error numbers of the program's own errors.
inline constexpr int kErrorInvalidAddress = 5;  // a page address the pane cannot navigate to
inline constexpr int kErrorOverflow = 6;        // a floating-point fault in a size computation

}  // namespace orvando
