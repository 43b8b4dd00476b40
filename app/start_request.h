#pragma once

// The program's two entries, in plain C types: the start's, which the executable loads and
// runs, and the windows' library's, which the start loads once it has asked for the home page,
// with what it takes.

#include <dlfcn.h>

#include <cstdio>

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebView WebKitWebView;

extern "C" {

// The program from its start to its end: the toolkit, the engine and the request for the home
// page, then the windows. Returns the program's exit status; ended by a signal, it dies of it.
int orvando_start();
using OrvandoStartRun = int (*)();

struct OrvandoStart {
  const char* site_root;
  const char* app_id;
  // The program's id on the session bus, taken by the start; null when it runs alone.
  GtkApplication* registration;
  // The main window's view, already asked for its home page at home_address. The library takes
  // over both references.
  WebKitWebView* home_view;
  const char* home_address;
};

struct OrvandoEnd {
  int exit_code;
  // The signal that ended the program, or 0.
  int ending_signal;
};

// Runs the program from its main window to its end.
OrvandoEnd orvando_ui_run(const OrvandoStart* start);
using OrvandoUiRun = OrvandoEnd (*)(const OrvandoStart*);

}  // extern "C"

// One of the program's libraries, opened by name with dlopen's flags, or, given an entry's name,
// that entry; null, said on the standard error, when it cannot be had. The executable opens the
// start with it, and the start the windows' library.
inline void* OpenLibrary(const char* name, int flags, const char* entry = nullptr) {
  void* library = dlopen(name, flags);
  void* found = library != nullptr && entry != nullptr ? dlsym(library, entry) : library;
  if (found == nullptr) std::fprintf(stderr, "orvando: no se pudo cargar %s: %s\n", name, dlerror());
  return found;
}
