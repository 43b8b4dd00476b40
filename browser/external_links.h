#pragma once

#include <functional>
#include <string>

namespace orvando {

// Hands a web address to the system's browser.
void OpenExternally(const std::string& address);

// Replaces how addresses are handed on (the tests watch them instead); an empty function
// restores the system's browser.
void SetExternalOpener(std::function<void(const std::string&)> opener);

}  // namespace orvando
