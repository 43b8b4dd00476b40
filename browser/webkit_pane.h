#pragma once

#include <gtkmm/layout.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>

#include "pane.h"
#include "ready_state.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebResource WebKitWebResource;

namespace orvando {

class PageDialogs;
class PagePolicy;

// The browser pane over the engine's web view. The view sits in a layout, which clips
// whatever part of it lies outside the window. Its page runs in a web process of its own.
class WebKitPane : public Pane {
 public:
  // Places a new, blank view in the host at left, top with the given size, all in twips.
  WebKitPane(Gtk::Layout& host, float left, float top, float width, float height);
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
  // Gives the view its rectangle at once, whether its window is shown or not.
  void AllocateNow();
  void Load(const std::string& address);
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
  // The committed page's document, while its loading is watched.
  WebKitWebResource* main_resource_ = nullptr;
  // The address of the navigation under way, for making it again.
  std::string address_;
  int left_px_ = 0;
  int top_px_ = 0;
  int width_px_ = 0;
  int height_px_ = 0;
};

}  // namespace orvando
