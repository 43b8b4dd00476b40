#pragma once

#include <gtkmm/layout.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>

#include "gobject_ptr.h"
#include "page_policy.h"
#include "pane.h"
#include "ready_state.h"
#include "recovery.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebResource WebKitWebResource;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace orvando {

class PageDialogs;
class PagePolicy;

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

// The browser pane over the engine's web view. The view sits in a layout, which clips
// whatever part of it lies outside the window. Its page runs in a web process of its own; the
// pane replaces that process when it stops answering and a command comes, loads its page
// again when it dies, and asks again for a page whose site could not be reached.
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
  void GoBack() override;
  void GoForward() override;
  void Refresh() override;
  void Width(float twips) override;
  void Height(float twips) override;

  // How the page of the next Navigate is shown, as far as its sound goes (by default, as any
  // page of the program's: its sound waits for a click).
  void ShowNextPage(Shown shown) { next_shown_as_ = shown; }

  // For the tests and the benchmarks: what the pane shows and how large it is.
  WebKitWebView* view() const { return view_; }
  std::string Uri() const;
  int WidthPixels() const { return width_px_; }
  int HeightPixels() const { return height_px_; }

  // The engine's process-wide setup and the program's watch over it, done before the first
  // view exists.
  static void SetUpEngine();
  // How many views of the program exist right now.
  static int LiveViews();

 private:
  void Resize();
  // The started view's navigation becomes the pane's own, as if it had asked for it.
  void TakeNavigation(const std::string& address);
  // Gives the view its rectangle at once, whether its window is shown or not.
  void AllocateNow();
  // A quiet load is the pane's own, made once the latest navigation is over; nobody waits for
  // it.
  void Load(const std::string& address, bool quiet = false);
  // Before a command: a web process that no longer answers (a page's script that never
  // returns, say) would take the command and never act on it. It is ended, and the engine
  // starts a new one for the command. True when it was.
  bool ReplaceIfStuck();
  bool Stuck() const;
  // The web process died by itself: the page is loaded again, or the notice shown.
  void Recover(PageRecovery::AfterDeath after);
  void ShowNotice();
  // The page raises dialogs without end (see DialogFlood).
  void EndFloodingPage();
  void ProbeTick();
  void ForgetProbe();
  struct Probe;
  static void OnProbeAnswer(GObject* source, GAsyncResult* result, gpointer probe);
  static gboolean OnPersonInput(GtkWidget*, GdkEvent*, gpointer self);
  // A page's script dialog holds its process until the program answers it: no stuck page.
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);
  // Wakes for the tracker's next deadline, if it has one.
  void Reschedule();
  void OnDeadline();
  static void OnLoadChanged(WebKitWebView*, int event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, int event, const char*, GError*, gpointer self);
  static void OnIsLoading(WebKitWebView*, GParamSpec*, gpointer self);
  static void OnTerminated(WebKitWebView*, int reason, gpointer self);
  static void OnResponsive(WebKitWebView*, GParamSpec*, gpointer self);
  void WatchMainResource();
  void ForgetMainResource();
  static void OnMainResourceFailed(WebKitWebResource*, GError*, gpointer self);

  Gtk::Layout& host_;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PagePolicy> policy_;
  std::unique_ptr<PageDialogs> dialogs_;
  ReadyStateTracker tracker_;
  sigc::connection deadline_;
  sigc::connection retry_;
  PageRecovery recovery_;
  sigc::connection probe_timer_;
  // The question out to the web process, if any.
  Probe* probe_ = nullptr;
  // A web process has committed a page and not died since: it can be asked.
  bool process_alive_ = false;
  // The load failed: the next commit is the engine's error page, not the page asked for.
  bool error_page_next_ = false;
  // The pane shows its notice in place of the page at shown_.
  bool notice_shown_ = false;
  // The address of the page committed last, or of the navigation under way since, which the
  // pane loads again after a death.
  std::string shown_;
  unsigned long network_handler_ = 0;
  // The committed page's document, while its loading is watched.
  WebKitWebResource* main_resource_ = nullptr;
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
