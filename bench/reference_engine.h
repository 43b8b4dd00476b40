#pragma once

// The engine set up exactly as the program sets it up, for the reference programs of the
// benchmarks: an ephemeral context with the sandbox on, Spanish as the preferred language,
// the document-viewer cache model, and no shader cache.
#include <glib.h>
#include <webkit2/webkit2.h>

inline WebKitWebContext* ReferenceContext() {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  const gchar* languages[] = {"es-ES", nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// A hidden window holding a view of the given size; shown by the caller once its page is
// complete.
inline GtkWidget* ReferenceWindow(const char* title, GtkWidget* view, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_widget_set_size_request(view, width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  return window;
}
