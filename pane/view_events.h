#pragma once

#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace orvando {

class PagePolicy;
class PageDialogs;
class WebKitPane;

// The one owner of a view's signal connections. Each event the engine or the toolkit reports
// of the view goes to the page policy, then to the page's dialogs, then to the pane, always in
// that order and from this one place, so that no unit's handling depends on the order in which
// another happened to connect. A unit may end an event (the policy refuses a file chooser the
// person did not click for: the dialogs never see it). Made after the three and gone before
// them; every connection goes with it.
class ViewEvents {
 public:
  ViewEvents(WebKitWebView* view, PagePolicy& policy, PageDialogs& dialogs, WebKitPane& pane);
  ~ViewEvents();
  ViewEvents(const ViewEvents&) = delete;
  ViewEvents& operator=(const ViewEvents&) = delete;

  struct Listeners {
    PagePolicy& policy;
    PageDialogs& dialogs;
    WebKitPane& pane;
  };

 private:
  WebKitWebView* view_;
  Listeners listeners_;
  std::vector<unsigned long> handlers_;
};

}  // namespace orvando
