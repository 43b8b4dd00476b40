/*
 * Connects a table of signals on one web view to static handlers, which pass the events on to the
 * policy, the dialogs and the pane. The handlers find those three through a single Listeners
 * struct whose address is the signals' user data, so it must stay in place while anything is
 * connected. Where a signal wants an answer, TRUE ends the event here and FALSE lets the toolkit
 * or engine go on with it. Many handlers carry a second function that supplies the answer when the
 * first one throws.
 */
#include "view_events.h"

#include <webkit2/webkit2.h>

#include "callback_guard.h"
#include "page_dialogs.h"
#include "page_policy.h"
#include "webkit_pane.h"

namespace orvando {

// Every handler gets the three listeners as its data. Its body is guarded: an exception goes to
// the program's error handler, never across the engine's C frames.
struct ViewEventHandlers {
  using L = ViewEvents::Listeners;
  // The cast is unchecked: it holds because the constructor connects every signal with the address
  // of a Listeners.
  static L& Of(gpointer data) { return *static_cast<L*>(data); }

  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    Guarded([&] {
      L& l = Of(data);
      PageDialogs::OnLoadChanged(view, event, &l.dialogs);
      l.pane.LoadChanged(event);
    });
  }
  // The pane's bool becomes the answer: false for a cancelled load, true for a failure it takes on
  // itself, such as an unreachable site.
  static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                             gpointer data) {
    // Not handled, the engine shows its own error page; FINISHED follows either way.
    return Guarded([&]() -> gboolean { return Of(data).pane.LoadFailed(uri, error); },
                   []() -> gboolean { return FALSE; });
  }
  // The notification carries no value, so the pane asks the view itself whether it is loading.
  static void IsLoading(WebKitWebView*, GParamSpec*, gpointer data) {
    Guarded([&] { Of(data).pane.LoadingChanged(); });
  }
  static void Terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                         gpointer data) {
    Guarded([&] {
      L& l = Of(data);
      PageDialogs::OnTerminated(view, reason, &l.dialogs);
      // True only when the program ended the process itself. A crash or an exceeded memory limit
      // gives false, which lets the pane go on to its recovery.
      l.pane.Terminated(reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
    });
  }
  // Fires on both changes; the pane returns at once when the process answers again. The dialogs
  // hear first, since the pane asks them whether they hold the process before it ends anything.
  static void Responsive(WebKitWebView* view, GParamSpec* property, gpointer data) {
    Guarded([&] {
      L& l = Of(data);
      PageDialogs::OnResponsive(view, property, &l.dialogs);
      l.pane.ResponsiveChanged();
    });
  }
  static gboolean ScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          L& l = Of(data);
          // The pane learns of the question before the dialogs handle it, unlike the other
          // handlers that tell both.
          l.pane.QuestionRaised();
          return PageDialogs::OnScriptDialog(view, dialog, &l.dialogs);
        },
        // The engine's own modal dialog is never shown, even for a dialog that failed here.
        []() -> gboolean { return TRUE; });
  }
  // TRUE after an exception still claims the request, so the engine's default file chooser does
  // not open.
  static gboolean FileChooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                              gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          L& l = Of(data);
          if (page_signals::OnFileChooser(view, request, &l.policy.state_)) return TRUE;
          return PageDialogs::OnFileChooser(view, request, &l.dialogs);
        },
        []() -> gboolean { return TRUE; });
  }
  static gboolean UserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          return page_signals::OnUserMessage(view, message, &Of(data).policy.state_);
        },
        []() -> gboolean { return TRUE; });
  }
  // The answer stands outside the guard: the click goes on to the view even if a listener threw.
  static gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    Guarded([&] {
      L& l = Of(data);
      page_signals::OnButtonPress(widget, event, &l.policy.state_);
      l.pane.PersonActed();
    });
    return FALSE;
  }
  static gboolean KeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    Guarded([&] {
      L& l = Of(data);
      page_signals::OnKeyPress(widget, event, &l.policy.state_);
      l.pane.PersonActed();
    });
    return FALSE;
  }
  static void Title(WebKitWebView*, GParamSpec*, gpointer data) {
    Guarded([&] { Of(data).pane.Renamed(); });
  }
  // The accessible name falls back to the window's caption when the page has no title, and no
  // signal connected here reports a changed caption, so the name is brought up to date on focus
  // too.
  static gboolean FocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    Guarded([&] { Of(data).pane.Renamed(); });
    return FALSE;
  }
  // Counts as the person acting for the pane, but unlike a click or a key it is not reported to
  // the policy.
  static gboolean Scroll(GtkWidget*, GdkEventScroll*, gpointer data) {
    Guarded([&] { Of(data).pane.PersonActed(); });
    return FALSE;
  }
  static gboolean DecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          return page_signals::OnDecidePolicy(view, decision, type, &Of(data).policy.state_);
        },
        // A decision that failed here is a refusal.
        [decision]() -> gboolean {
          // The decision is answered before TRUE is returned; with FALSE the engine's default
          // would let the navigation proceed.
          webkit_policy_decision_ignore(decision);
          return TRUE;
        });
  }
  // A null widget tells the engine that no new view is opened. The cast gives the fallback the
  // widget pointer type rather than that of a bare nullptr.
  static GtkWidget* Create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    return Guarded([&] { return page_signals::OnCreate(view, action, &Of(data).policy.state_); },
                   [] { return static_cast<GtkWidget*>(nullptr); });
  }
  static gboolean Print(WebKitWebView* view, WebKitPrintOperation* print, gpointer data) {
    return Guarded(
        [&]() -> gboolean { return page_signals::OnPrint(view, print, &Of(data).policy.state_); },
        []() -> gboolean { return TRUE; });
  }
  // An exception counts as a denial, so the page's request is not left without an answer.
  static gboolean Permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          return page_signals::OnPermissionRequest(view, request, &Of(data).policy.state_);
        },
        [request]() -> gboolean {
          webkit_permission_request_deny(request);
          return TRUE;
        });
  }
  // TRUE on failure keeps the view out of fullscreen, which the engine would otherwise enter.
  static gboolean Fullscreen(WebKitWebView* view, gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          return page_signals::OnEnterFullscreen(view, &Of(data).policy.state_);
        },
        []() -> gboolean { return TRUE; });
  }
  static gboolean Authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                               gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          return page_signals::OnAuthenticate(view, request, &Of(data).policy.state_);
        },
        [request]() -> gboolean {
          // Cancelling settles the challenge without credentials, and TRUE keeps the engine's own
          // login prompt from appearing.
          webkit_authentication_request_cancel(request);
          return TRUE;
        });
  }
  // TRUE on failure stops the emission before the view's own drag handling runs; the drop below
  // does the same.
  static gboolean DragMotion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                             gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          return page_signals::OnDragMotion(widget, context, x, y, time, &Of(data).policy.state_);
        },
        []() -> gboolean { return TRUE; });
  }
  static gboolean DragDrop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                           gpointer data) {
    return Guarded(
        [&]() -> gboolean {
          return page_signals::OnDragDrop(widget, context, x, y, time, &Of(data).policy.state_);
        },
        []() -> gboolean { return TRUE; });
  }
};

// The pane passes itself while its own constructor is still running, so it is only stored as a
// reference here and nothing is called on it.
ViewEvents::ViewEvents(WebKitWebView* view, PagePolicy& policy, PageDialogs& dialogs,
                       WebKitPane& pane)
    : view_(view), listeners_{policy, dialogs, pane} {
  using H = ViewEventHandlers;
  struct Connection {
    const char* signal;
    GCallback handler;
  };
  // G_CALLBACK erases the handler's type, so the compiler cannot check a row: parameters and
  // return type must match what the signal delivers, with the data pointer last.
  const Connection connections[] = {
      /* signal                               handler */
      {"load-changed", G_CALLBACK(H::LoadChanged)},
      {"load-failed", G_CALLBACK(H::LoadFailed)},
      {"notify::is-loading", G_CALLBACK(H::IsLoading)},
      {"user-message-received", G_CALLBACK(H::UserMessage)},
      {"web-process-terminated", G_CALLBACK(H::Terminated)},
      {"notify::is-web-process-responsive", G_CALLBACK(H::Responsive)},
      {"script-dialog", G_CALLBACK(H::ScriptDialog)},
      {"run-file-chooser", G_CALLBACK(H::FileChooser)},
      {"button-press-event", G_CALLBACK(H::ButtonPress)},
      {"key-press-event", G_CALLBACK(H::KeyPress)},
      {"scroll-event", G_CALLBACK(H::Scroll)},
      {"notify::title", G_CALLBACK(H::Title)},
      {"focus-in-event", G_CALLBACK(H::FocusIn)},
      {"decide-policy", G_CALLBACK(H::DecidePolicy)},
      {"create", G_CALLBACK(H::Create)},
      {"print", G_CALLBACK(H::Print)},
      {"permission-request", G_CALLBACK(H::Permission)},
      {"enter-fullscreen", G_CALLBACK(H::Fullscreen)},
      {"authenticate", G_CALLBACK(H::Authenticate)},
      {"drag-motion", G_CALLBACK(H::DragMotion)},
      {"drag-drop", G_CALLBACK(H::DragDrop)},
  };
  for (const Connection& c : connections) {
    // Copying is deleted, so the address of listeners_ stays valid for as long as the object
    // lives.
    handlers_.push_back(g_signal_connect(view_, c.signal, c.handler, &listeners_));
  }
}

// Needs the view still alive. The pane destroys this object first in its own destructor, so what
// its teardown sets off in the view no longer reaches the listeners.
ViewEvents::~ViewEvents() {
  for (unsigned long handler : handlers_) g_signal_handler_disconnect(view_, handler);
}

}  // namespace orvando
