#pragma once

#include <gio/gio.h>

typedef struct _GtkApplication GtkApplication;

namespace orvando {

// Takes the program's id on the session bus, so that a second start hands over to this one.
// Returns the registration, which the caller owns, or null: when there is no usable bus the
// program runs alone, and when another start of the program holds the id already, that one has
// been asked to show its main window and *another is set: this start is to end.
GtkApplication* RegisterProgram(const char* app_id, GDBusConnection* bus, bool* another);

}  // namespace orvando
