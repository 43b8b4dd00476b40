#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace orvando {

// The view's own object in the accessibility tree: the one a screen reader is told has the
// focus whenever the view takes it, as its window opens or comes back and when a menu closes.
// The engine gives it no name, and the accessibility bridge answers for its states with those
// of the web process's root embedded in it, a mere holder that has none of a widget in use: a
// reader announced it as a nameless thing out of use. Here it takes the page's title as its
// name (the window's caption while the page has none) and the states of the view's widget.
// Nothing of this reaches the page. Made once the view is in its window, gone before the view.
class ViewAccessible {
 public:
  explicit ViewAccessible(WebKitWebView* view);
  ~ViewAccessible();
  ViewAccessible(const ViewAccessible&) = delete;
  ViewAccessible& operator=(const ViewAccessible&) = delete;

  // The page's title changed, or the view takes the focus: the name follows.
  void Rename();

 private:
  WebKitWebView* view_;
};

}  // namespace orvando
