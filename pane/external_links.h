#pragma once

#include <functional>
#include <string>

namespace orvando {

// Hands a web address to the system's browser.
void OpenExternally(const std::string& address);

// Replaces how addresses are handed on (the tests watch them instead); an empty function
// restores the system's browser.
void SetExternalOpener(std::function<void(const std::string&)> opener);

// One press of the person's (a click, a key) lets a page hand at most one address on: a page
// whose click handler opens forty windows starts the system's browser once.
class HandOverAllowance {
 public:
  // The person pressed a mouse button or a key on the pane.
  void PersonActed() { allowed_ = true; }
  // Hands the address on when the person's latest press has not been used yet.
  bool HandOver(const std::string& address);

 private:
  bool allowed_ = false;
};

}  // namespace orvando
