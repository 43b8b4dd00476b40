#pragma once

// The dialogs a page raises (alert, confirm, prompt, the question before leaving it, the file
// chooser), shown by the program in a window of its own instead of the engine's modal one. One
// object per view, owned by its pane; the view's one listener (ViewEvents) hands it the
// engine's signals.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptDialog WebKitScriptDialog;
typedef struct _WebKitFileChooserRequest WebKitFileChooserRequest;

namespace orvando {

// How many script dialogs one page may show, counted from the moment it was committed; every
// one after these is answered by the program itself, as dismissed, without showing anything.
// A page that raises them in a loop cannot keep the person from the menu.
inline constexpr int kDialogsPerPage = 3;

// How much of a page's message a dialog shows: about ten lines of the dialog's width, and no
// more than a dozen lines however short. A page's message can be megabytes long, and the
// toolkit lays out (and the window grows to) the whole of it: a message of megabytes held the
// program for minutes, in a window far taller than any screen.
inline constexpr std::size_t kMessageChars = 600;
inline constexpr int kMessageLines = 12;
inline constexpr std::string_view kEllipsis = "…";

// The message as a dialog shows it: cut to the length and lines above, at a character
// boundary, with an ellipsis when anything was cut. Text that is not UTF-8 is shown as such.
std::string ReadableMessage(std::string_view message);

// Tells a page that raises dialogs without end, in a loop that never yields to anything else,
// from one that raised many and went on. Each dialog the program answers by itself (past
// kDialogsPerPage) is counted; past kFlood of them the page is flooding as long as the latest
// came less than kQuiet ago. Its web process does nothing but ask, and would never act on a
// navigation: the pane then treats it as stuck.
class DialogFlood {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFlood = 20;
  static constexpr std::chrono::milliseconds kQuiet{1000};

  void AnsweredUnseen(Clock::time_point now) {
    ++unseen_;
    latest_ = now;
  }
  void NewPage() {
    unseen_ = 0;
    latest_.reset();
  }
  bool Flooding(Clock::time_point now) const {
    return unseen_ > kFlood && latest_ && now - *latest_ < kQuiet;
  }

 private:
  int unseen_ = 0;
  std::optional<Clock::time_point> latest_;
};

// A page's question holds its web process until it is answered: to the engine, a process
// that waits for the program's own dialog and is sent input reads unresponsive a few seconds
// later, and reads responsive again soon after the answer. Neither is the page's fault. The
// hold lasts while the question is open and, once it is answered, until the engine reads the
// process responsive again, at most kAnswerGrace: a process that answers nothing by then is
// stuck by its own doing.
class QuestionHold {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kAnswerGrace{3000};

  void Asked() {
    open_ = true;
    answered_at_.reset();
  }
  // The question was answered or taken down; responsive is the engine's reading right then.
  void Answered(Clock::time_point now, bool responsive) {
    if (!open_) return;
    open_ = false;
    if (!responsive) answered_at_ = now;
  }
  void Responsive() { answered_at_.reset(); }
  void Released() {
    open_ = false;
    answered_at_.reset();
  }
  bool Holds(Clock::time_point now) const {
    return open_ || (answered_at_ && now - *answered_at_ < kAnswerGrace);
  }

 private:
  bool open_ = false;
  std::optional<Clock::time_point> answered_at_;
};

class PageDialogs {
 public:
  explicit PageDialogs(WebKitWebView* view);
  ~PageDialogs();
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

  // Answers the page's open question as dismissed, cancels its file chooser and takes their
  // dialogs down.
  void Close() {
    Finish(false, nullptr);
    CloseChooser(false);
  }

  // True while the page's web process waits for the program's own question (or has just been
  // let go by it): its not answering is the program's doing, never a reason to end it.
  bool HoldsProcess() const;
  // True while the page raises dialogs without end (see DialogFlood).
  bool Flooding() const;

 private:
  void Finish(bool accepted, const char* text);
  void CloseChooser(bool accepted);
  GtkWidget* MakeWindow(GtkWidget* parent, WebKitScriptDialog* dialog);

  friend struct ViewEventHandlers;
  static int OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, void* self);
  static int OnFileChooser(WebKitWebView*, WebKitFileChooserRequest*, void* self);
  static void OnLoadChanged(WebKitWebView*, int event, void* self);
  static void OnTerminated(WebKitWebView*, int reason, void* self);
  static void OnResponsive(WebKitWebView*, void* property, void* self);
  static void OnResponse(GtkWidget* window, int response, void* self);
  static void OnDestroyed(GtkWidget* window, void* self);
  static void OnChooserResponse(GtkWidget* window, int response, void* self);
  static void OnChooserDestroyed(GtkWidget* window, void* self);

  WebKitWebView* view_;
  // Script dialogs the page has raised since it was committed.
  int shown_ = 0;
  DialogFlood flood_;
  QuestionHold hold_;
  // A question of the page waiting for the person's answer, and the program's window that asks
  // it (or shows an alert's message, which needs no answer).
  WebKitScriptDialog* pending_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
  // The page's request for files, and the program's chooser that answers it.
  WebKitFileChooserRequest* request_ = nullptr;
  GtkWidget* chooser_ = nullptr;
};

}  // namespace orvando
