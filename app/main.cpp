// The program's executable: it loads the program's start from the folder of the program's
// libraries and runs it. Kept apart so that the engine's libraries, which come with the start,
// stay out of the program's global scope (cmake/Program.cmake says why).
#include "start_request.h"

#ifndef ORVANDO_START_LIBRARY
#error "ORVANDO_START_LIBRARY must name the start's library"
#endif

int main() {
  // Found in the folder the executable names as its libraries'. Each library is bound as it
  // asks, as at an executable's own start: the program's and most of the engine's at once, the
  // rest of them (the C++ runtime, Xlib, the media framework's, some forty) as their functions
  // are first called. RTLD_NOW would bind those up front too, some 8,000 look-ups (about 8 ms).
  void* entry = OpenLibrary(ORVANDO_START_LIBRARY, RTLD_LAZY | RTLD_LOCAL, "orvando_start");
  // The toolkit's C library, come with the start, and the libraries it stands on are then
  // made global, as in any program on the toolkit: its look-ups by name among the program's
  // own symbols (the type a builder's description names, say) find its types. The engine's
  // stay the start's alone.
  if (entry == nullptr || !OpenLibrary("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL)) return 1;
  return reinterpret_cast<OrvandoStartRun>(entry)();
}
