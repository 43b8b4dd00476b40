#pragma once

// What the program's start hands to its windows' library, which it loads once it has asked for
// the home page: the library's one entry and what it takes. Plain C types on both sides.

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebView WebKitWebView;

extern "C" {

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
