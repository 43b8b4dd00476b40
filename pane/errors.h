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
inline constexpr int kErrorInvalidAddress = 5;    // a page address the pane cannot navigate to
inline constexpr int kErrorOverflow = 6;          // a floating-point fault in a size computation
inline constexpr int kErrorNoHistory = 440;       // back or forward with nowhere to go

// Back or forward with no page in that direction: the section windows drop it.
class NoHistory : public RuntimeError {
 public:
  explicit NoHistory(const std::string& direction)
      : RuntimeError(kErrorNoHistory, "No hay ninguna página " + direction + " en el historial") {}
};

}  // namespace orvando
