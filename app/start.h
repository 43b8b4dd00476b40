#pragma once

#include <string>

namespace orvando {

// The program from its start to its end, for the site at the root it was built for: the
// process's environment and runtime folder, the toolkit, then the application, which takes the
// program's id on the session bus, asks for the home page and shows the main window once that
// page is complete. Returns the exit status; ended by a signal, the program dies of it.
int RunProgram(const std::string& site_root);

}  // namespace orvando
