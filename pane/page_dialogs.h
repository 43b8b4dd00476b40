#pragma once

// The dialogs a page raises (alert, confirm, prompt, the question before leaving it, the file
// chooser), shown by the program in a window of its own instead of the engine's modal one. One
// object per view, owned by its pane; the view's one listener (ViewEvents) hands it the
// engine's signals.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/connection.h>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;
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
// kDialogsPerPage, or while the pane leaves the page) is counted; kFlood of them within kWithin
// make the page a flooding one until its next page. Such a page's web process does nothing but
// ask, never acts on a navigation, and keeps the program answering it as fast as it asks: the
// pane ends it as a stuck one. A page that asks a few dozen questions in a row and goes on
// stays far below the bound.
class DialogFlood {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFlood = 100;
  static constexpr std::chrono::milliseconds kWithin{1000};

  // Counts one answer; true when this one makes the page a flooding one.
  bool AnsweredUnseen(Clock::time_point now) {
    latest_[next_] = now;
    next_ = (next_ + 1) % kFlood;
    if (counted_ < kFlood) ++counted_;
    if (flooding_ || counted_ < kFlood) return false;
    // The slot to be written next holds the oldest of the last kFlood answers.
    flooding_ = now - latest_[next_] < kWithin;
    return flooding_;
  }
  void NewPage() {
    counted_ = 0;
    next_ = 0;
    flooding_ = false;
  }
  bool Flooding() const { return flooding_; }

 private:
  std::array<Clock::time_point, kFlood> latest_{};
  int next_ = 0;
  int counted_ = 0;
  bool flooding_ = false;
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

  // The pane navigates away from the page (a command of the program's, or the pane's own
  // load): as Close, and every question the page asks until the next page commits (or the
  // navigation is given up) is answered as dismissed without being shown. The page's web
  // process does not take the navigation while a question of its waits, and a page that asks
  // again as soon as it is answered would hold the navigation for as long as it asks.
  void Leave() {
    Close();
    leaving_ = true;
  }

  // True while the page's web process waits for the program's own question (or has just been
  // let go by it): its not answering is the program's doing, never a reason to end it.
  bool HoldsProcess() const;
  // True once the page has raised dialogs without end (see DialogFlood), until its next page.
  bool Flooding() const { return flood_.Flooding(); }
  // Called from the main loop, once per page, when the page starts raising dialogs without
  // end: the pane then ends its web process as a stuck one.
  void WhenFlooding(std::function<void()> handler) { on_flood_ = std::move(handler); }

 private:
  void Finish(bool accepted, const char* text);
  void CloseChooser(bool accepted);
  GtkWidget* MakeWindow(GtkWidget* parent, WebKitScriptDialog* dialog);

  // A dialog the program answers by itself; tells the pane once the page floods.
  void AnsweredUnseen();

  friend struct ViewEventHandlers;
  static int OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, void* self);
  static int OnFileChooser(WebKitWebView*, WebKitFileChooserRequest*, void* self);
  static void OnLoadChanged(WebKitWebView*, int event, void* self);
  static void OnTerminated(WebKitWebView*, int reason, void* self);
  static void OnResponsive(WebKitWebView*, void* property, void* self);
  static void OnResponse(GtkWidget* window, int response, void* self);
  static void OnDestroyed(GtkWidget* window, void* self);
  static int OnQuestionKey(GtkWidget* window, GdkEventKey* event, void* self);
  static void OnChooserResponse(GtkWidget* window, int response, void* self);
  static void OnChooserDestroyed(GtkWidget* window, void* self);

  WebKitWebView* view_;
  // Script dialogs the page has raised since it was committed.
  int shown_ = 0;
  DialogFlood flood_;
  std::function<void()> on_flood_;
  sigc::connection flood_call_;
  QuestionHold hold_;
  // The pane is leaving the page: its questions are answered as dismissed, unseen.
  bool leaving_ = false;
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
