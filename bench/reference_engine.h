#pragma once

// The engine set up exactly as the program sets it up, for the reference programs of the
// benchmarks: an ephemeral context with the sandbox on, Spanish as the preferred language,
// the document-viewer cache model, no shader cache, the media registry in the runtime folder,
// and views drawn without accelerated compositing. A reference started with
// --default-compositing leaves the drawing to the engine's default instead, for comparison.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

inline bool DefaultCompositing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--default-compositing") == 0) return true;
  }
  return false;
}

inline WebKitWebContext* ReferenceContext() {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  const std::string registry =
      std::string(g_get_user_runtime_dir()) + "/orvando-gstreamer-registry.bin";
  g_setenv("GST_REGISTRY_1_0", registry.c_str(), TRUE);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  const gchar* languages[] = {"es-ES", nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// Sets a new view's drawing as the program's, unless the default is asked for. Related views
// share the settings of the view they are related to.
inline void ReferenceDrawing(GtkWidget* view, bool default_compositing) {
  if (default_compositing) return;
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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
