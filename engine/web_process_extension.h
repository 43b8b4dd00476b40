#pragma once

// What the program's module in each web process tells the view, shared by the module and the
// pane. The module is built into the program (see engine_setup); it reads nothing of the
// person's and gives a page nothing: it only passes on what the engine has already refused.

namespace orvando::engine {

// The engine refused a document an address of a local scheme (a file of the machine): its
// parameter is that address, as a string. The engine refuses such an address without asking
// the program, and when the address came from a redirect of the page's own document it then
// ends the web process for it; this message comes before that end.
inline constexpr const char* kLocalAddressRefused = "orvando-local-address-refused";

}  // namespace orvando::engine
