#pragma once

// The engine for the reference programs of the benchmarks, set up by the program's own
// engine_setup: the same environment, context, settings and view policies, so that a
// reference differs from the program only by what the program adds of its own (its windows,
// menus, page waits and its handling of what a page asks for). A reference started with
// --default-compositing leaves the drawing to the engine's default instead, for comparison.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "engine_setup.h"

inline bool DefaultCompositing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--default-compositing") == 0) return true;
  }
  return false;
}

// Settles the environment as the program does, before the toolkit starts (leaving the drawing's
// part to the engine with --default-compositing), and then starts the toolkit.
inline void ReferenceToolkit(int* argc, char*** argv) {
  orvando::engine::SettleEnvironment(DefaultCompositing(*argc, *argv)
                                         ? orvando::engine::Drawing::kEngineDefault
                                         : orvando::engine::Drawing::kProgram);
  gtk_init(argc, argv);
}

// Prepares the process and the one context and settings, as the program does at start. With
// default_compositing the views are drawn as a view made with the engine's own settings would
// be; everything else stays the program's.
inline void ReferenceEngine(bool default_compositing) {
  orvando::engine::PrepareProcess();
  orvando::engine::Context();
  if (!default_compositing) return;
  WebKitSettings* defaults = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      orvando::engine::Settings(), webkit_settings_get_hardware_acceleration_policy(defaults));
  g_object_unref(defaults);
}

// A view as the program makes each pane's: of the one context, in a web process of its own.
inline GtkWidget* ReferenceView() { return GTK_WIDGET(orvando::engine::NewView()); }

// A view that shares the web process of first, with the same settings and policies: for the
// context figure of views in one process.
inline GtkWidget* RelatedReferenceView(WebKitWebView* first) {
  WebKitWebsitePolicies* policies = orvando::engine::NewViewPolicies();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings",
                              orvando::engine::Settings(), "website-policies", policies, nullptr));
  g_object_unref(policies);
  return view;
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

// With --describe as the first argument a reference prints what the engine reports of the set-up
// of a view made as its first one, a "name=value" line each, and ends: the tests compare it with
// what the program's panes report.
inline bool Describing(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], "--describe") == 0;
}

inline int PrintDescription() {
  ReferenceEngine(false);
  GtkWidget* view = ReferenceView();
  g_object_ref_sink(view);
  for (const auto& [name, value] : orvando::engine::Describe(WEBKIT_WEB_VIEW(view))) {
    std::printf("%s=%s\n", name.c_str(), value.c_str());
  }
  std::fflush(stdout);
  return 0;
}
