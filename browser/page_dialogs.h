#pragma once

// The dialogs a page raises (alert, confirm, prompt, the question before leaving it), shown by
// the program in a window of its own instead of the engine's modal one. One object per view,
// owned by its pane; the engine's signals reach it as their data.

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace orvando {

// How many script dialogs one page may show, counted from the moment it was committed; every
// one after these is answered by the program itself, as dismissed, without showing anything.
// A page that raises them in a loop cannot keep the person from the menu.
inline constexpr int kDialogsPerPage = 3;

class PageDialogs {
 public:
  explicit PageDialogs(WebKitWebView* view);
  ~PageDialogs();
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

  // Answers the page's open question as dismissed and takes its dialog down.
  void Close() { Finish(false, nullptr); }

 private:
  void Finish(bool accepted, const char* text);
  GtkWidget* MakeWindow(GtkWidget* parent, WebKitScriptDialog* dialog);

  static int OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, void* self);
  static void OnLoadChanged(WebKitWebView*, int event, void* self);
  static void OnTerminated(WebKitWebView*, int reason, void* self);
  static void OnResponse(GtkWidget* window, int response, void* self);
  static void OnDestroyed(GtkWidget* window, void* self);

  WebKitWebView* view_;
  // Script dialogs the page has raised since it was committed.
  int shown_ = 0;
  // A question of the page waiting for the person's answer, and the program's window that asks
  // it (or shows an alert's message, which needs no answer).
  WebKitScriptDialog* pending_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
};

}  // namespace orvando
