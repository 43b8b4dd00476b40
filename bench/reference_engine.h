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
#include <string>

#include "engine_setup.h"

// With --describe FILE among its arguments a reference writes to FILE what the engine reports of
// its views' set-up (orvando::engine::Describe), as it runs: each time a view's page is
// complete, right after its window is shown, under the window's title; and for its first view
// once more as the run ends, under "fin". Nothing else of the run changes: the tests run each
// reference as the benchmark does, on the path that gives the figures, and compare every
// description with the program's panes.
inline std::string& DescriptionFile() {
  static std::string path;
  return path;
}

// Takes --describe FILE out of the arguments, before anything else reads them.
inline void TakeDescribeOption(int* argc, char*** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp((*argv)[i], "--describe") == 0 && i + 1 < *argc) {
      DescriptionFile() = (*argv)[++i];
    } else {
      (*argv)[kept++] = (*argv)[i];
    }
  }
  *argc = kept;
  (*argv)[kept] = nullptr;
}

// One block of the description file: "[heading]", a "name=value" line each, and ".".
inline void WriteDescription(const std::string& heading, WebKitWebView* view) {
  if (DescriptionFile().empty()) return;
  std::string text = "[" + heading + "]\n";
  for (const auto& [name, value] : orvando::engine::Describe(view)) {
    text += name + "=" + value + "\n";
  }
  text += ".\n";
  if (FILE* file = std::fopen(DescriptionFile().c_str(), "a")) {
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
}

inline bool DefaultCompositing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--default-compositing") == 0) return true;
  }
  return false;
}

// Settles the environment as the program does, before the toolkit starts (leaving the drawing's
// part to the engine with --default-compositing), and then starts the toolkit. Takes
// --describe FILE out of the arguments.
inline void ReferenceToolkit(int* argc, char*** argv) {
  TakeDescribeOption(argc, argv);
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

// Shows the window when its view's page is complete, which is the moment the benchmark times;
// then, when asked, describes the view's set-up, once the handler has returned (the description
// waits for the engine's answers in the main loop).
inline void ShowWhenComplete(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  gtk_widget_show(GTK_WIDGET(window));
  if (DescriptionFile().empty()) return;
  struct Pending {
    WebKitWebView* view;
    std::string title;
  };
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        WriteDescription(pending->title, pending->view);
        g_object_unref(pending->view);
        delete pending;
        return G_SOURCE_REMOVE;
      },
      new Pending{WEBKIT_WEB_VIEW(g_object_ref(view)), gtk_window_get_title(GTK_WINDOW(window))});
}

// A hidden window holding a view of the given size, shown once its page is complete.
inline GtkWidget* ReferenceWindow(const char* title, GtkWidget* view, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_widget_set_size_request(view, width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(ShowWhenComplete), window);
  return window;
}

// The end of a run: its first view described once more, after everything the run did.
inline void EndRun(GtkWidget* first) { WriteDescription("fin", WEBKIT_WEB_VIEW(first)); }
