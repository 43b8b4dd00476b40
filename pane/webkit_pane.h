#pragma once

#include <gtkmm/layout.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>

#include "gobject_ptr.h"
#include "own_pages.h"
#include "page_policy.h"
#include "pane.h"
#include "pane_recovery.h"
#include "ready_state.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebResource WebKitWebResource;
typedef struct _GError GError;

namespace orvando {

class PageDialogs;
class PagePolicy;
class ViewAccessible;
class ViewEvents;

// A view made, and sent to its first page, before its pane exists: the program asks the main
// window's view for the home page before any window is built. A pane made with one takes it
// over, and its first navigation to that same address joins the one under way instead of
// asking for the page again. One never taken ends its web process with it, as a pane does.
class StartedView {
 public:
  StartedView() = default;
  // A new view of the engine's, asked for the address at once.
  static StartedView Begin(const std::string& address);
  ~StartedView();
  StartedView(StartedView&& other) noexcept;
  StartedView& operator=(StartedView&& other) noexcept;

  explicit operator bool() const { return static_cast<bool>(view_); }
  const std::string& address() const { return address_; }

 private:
  friend class WebKitPane;
  GObjectPtr<WebKitWebView> view_;
  std::string address_;
};

// The browser pane over the engine's web view: the pane's operations and its geometry, and
// what it makes of the engine's reports of its loads. The view sits in a layout, which clips
// whatever part of it lies outside the window. Its page runs in a web process of its own; the
// recovery replaces that process when it stops answering and a command comes, the pane loads
// its page again when it dies, and asks again for a page whose site could not be reached.
class WebKitPane : public Pane {
 public:
  // Places a new, blank view in the host at left, top with the given size, all in twips; or,
  // given a started view, that one.
  WebKitPane(Gtk::Layout& host, float left, float top, float width, float height,
             StartedView started = {});
  ~WebKitPane() override;
  WebKitPane(const WebKitPane&) = delete;
  WebKitPane& operator=(const WebKitPane&) = delete;

  void Navigate(const std::string& address) override;
  std::int32_t ReadyState() const override { return tracker_.state(); }
  bool GoBack() override;
  bool GoForward() override;
  void Refresh() override;
  void Width(float twips) override;
  void Height(float twips) override;

  // How the page of the next Navigate is shown, as far as its sound goes (by default, as any
  // page of the program's: its sound waits for a click).
  void ShowNextPage(Shown shown) { next_shown_as_ = shown; }

  // For the tests and the benchmarks: what the pane shows and how large it is.
  WebKitWebView* view() const { return view_.get(); }
  std::string Uri() const;
  int WidthPixels() const { return width_px_; }
  int HeightPixels() const { return height_px_; }

  // The engine's process-wide setup and the program's watch over it, done before the first
  // view exists.
  static void SetUpEngine();
  // How many views of the program exist right now.
  static int LiveViews();

  // The view's events, as the view's one listener hands them on.
  void LoadChanged(int event);
  // True when the pane has shown the failure itself, or loads the page again.
  bool LoadFailed(const char* failing_uri, const GError* error);
  void LoadingChanged();
  void Terminated(bool by_program);
  void ResponsiveChanged();
  void PersonActed() { recovery_->PersonActed(); }
  // The page's title changed, or the view takes the keyboard focus: what a screen reader calls
  // the view follows.
  void Renamed();
  void QuestionRaised() { recovery_->QuestionRaised(); }

 private:
  void Resize();
  // The started view's navigation becomes the pane's own, as if it had asked for it.
  void TakeNavigation(const std::string& address);
  // Gives the view its rectangle at once, whether its window is shown or not.
  void AllocateNow();
  // A quiet load is the pane's own, made once the latest navigation is over; nobody waits for
  // it.
  void Load(const std::string& address, bool quiet = false);
  // Before a command of the program's that moves in the history or reloads.
  void BeforeCommand();
  // The web process died by itself: the page is loaded again, or the notice shown.
  void Recover(PaneRecovery::AfterDeath after);
  // Shows one of the program's own pages under the address, which nobody waits for.
  void ShowOwnPage(const OwnPage& page, const std::string& address);
  // The part of the pane its window shows.
  VisiblePart Visible() const;
  // The window's size changed: the program's own page follows the part of the pane it shows.
  void FitOwnPage();
  // The page raises dialogs without end (see DialogFlood).
  void EndFloodingPage();
  // The page the window is to show: the one committed last, or the navigation under way.
  std::string PageShown() const;
  // Wakes for the next deadline of the tracker's or the recovery's, if there is one.
  void Reschedule();
  void OnDeadline();
  void WatchMainResource();
  void ForgetMainResource();
  static void OnMainResourceFailed(WebKitWebResource*, GError*, gpointer self);

  Gtk::Layout& host_;
  GObjectPtr<WebKitWebView> view_;
  ReadyStateTracker tracker_;
  std::unique_ptr<PagePolicy> policy_;
  std::unique_ptr<PageDialogs> dialogs_;
  std::unique_ptr<PaneRecovery> recovery_;
  // Made last and gone first: the one owner of the view's signal connections.
  std::unique_ptr<ViewEvents> events_;
  // The view's object for assistive technologies, once the view is in its window.
  std::unique_ptr<ViewAccessible> accessible_;
  sigc::connection deadline_;
  sigc::connection retry_;
  // The load failed: the next commit is the engine's error page, not the page asked for.
  bool error_page_next_ = false;
  // The pane shows its own page in place of the page at shown_.
  bool notice_shown_ = false;
  // The document of the latest load was committed: a failure now cuts it short.
  bool committed_ = false;
  // Redirects of the latest load so far.
  int redirects_ = 0;
  // The address the latest load started with, before its document is committed.
  std::string provisional_;
  // The part of the pane the program's own page was laid out for.
  VisiblePart shown_part_;
  sigc::connection host_resized_;
  // The address of the page committed last, or of the navigation under way since, which the
  // pane loads again after a death.
  std::string shown_;
  // The committed page's document, while its loading is watched.
  GObjectPtr<WebKitWebResource> main_resource_;
  unsigned long main_resource_handler_ = 0;
  // The started view's navigation, until the pane's first command: a Navigate to it joins it.
  std::string joinable_;
  // The address of the navigation under way, for making it again, and how its page is shown.
  std::string address_;
  Shown shown_as_ = Shown::kByProgram;
  Shown next_shown_as_ = Shown::kByProgram;
  int left_px_ = 0;
  int top_px_ = 0;
  int width_px_ = 0;
  int height_px_ = 0;
};

}  // namespace orvando
