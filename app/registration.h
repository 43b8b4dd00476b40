#pragma once

#include <gio/gio.h>

#include "gobject_ptr.h"

typedef struct _GtkApplication GtkApplication;

namespace orvando {

// The session's bus, when the session names one: by its address in the environment, or as the
// bus socket in the runtime folder. Null otherwise, or when it cannot be reached. Where the
// session names none, GLib's own look-up would go on to have dbus-launch start a bus for the
// display, spawned from the program before its home page is asked for, and that bus would
// outlive the program: the program then runs alone instead. May run on any thread.
GDBusConnection* NamedSessionBus();

// Takes the program's id on the session bus, so that a second start hands over to this one.
// Returns the registration, or none: when there is no usable bus the
// program runs alone, and when another start of the program holds the id already, that one has
// been asked to show its main window and *another is set: this start is to end.
GObjectPtr<GtkApplication> RegisterProgram(const char* app_id, GDBusConnection* bus, bool* another);

}  // namespace orvando
