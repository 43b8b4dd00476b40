#pragma once

// What a page may do to the person and to the machine. Every page is untrusted, the site's own
// included: it carries players, widgets and advertising from elsewhere, and a site can be
// taken over. The decisions that are a list are the tables below; the pane only connects the
// engine's signals to the handlers at the end.

#include <glib-object.h>

#include <string_view>

#include "external_links.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitPrintOperation WebKitPrintOperation;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;
typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventKey GdkEventKey;

namespace orvando {

// Where an address would be shown: as the pane's page, or inside a frame of that page.
enum class Place { kTopLevel, kFrame };

struct SchemeRow {
  std::string_view scheme;
  bool top_level;
  bool frame;
};

// The schemes a pane may show, and where. Every scheme missing here (file, view-source,
// ftp, blob, anything later engines add) is refused wherever it appears. At the top level
// "about" stands for "about:blank" alone; the engine's own error page is put up by the engine
// and never asked about.
inline constexpr SchemeRow kSchemes[] = {
    /* scheme   top level  frame */
    {"http", true, true},
    {"https", true, true},
    {"about", true, true},
    {"data", false, true},
};

// Whether an address may be shown in that place.
bool MayShow(std::string_view address, Place place);

// An http or https address: the only ones the program navigates to or hands on.
bool IsWebAddress(std::string_view address);

// What the program answers a page's request for a permission.
enum class Answer { kDeny, kAllow };

struct PermissionRow {
  const char* kind;   // for the reader and for failure messages
  GType (*type)();    // the engine's type of the request
  Answer answer;
};

// Every permission a page can ask for, by the engine's type of the request. A kind missing
// here (one a later engine adds) is denied as well, and nobody is ever asked.
extern const PermissionRow kPermissions[];
extern const std::size_t kPermissionCount;

// The answer to a request of that type.
Answer PermissionAnswer(GType request_type);

// The rules of the context every view shares: downloads refused. Later calls do nothing.
void ApplyContextPolicy(WebKitWebContext* context);

// The rules of one view, from before its first page to its end: owned by its pane. What the
// handlers need of the view (the person's latest press) is theirs as signal data.
class PagePolicy {
 public:
  explicit PagePolicy(WebKitWebView* view);
  ~PagePolicy();
  PagePolicy(const PagePolicy&) = delete;
  PagePolicy& operator=(const PagePolicy&) = delete;

 private:
  WebKitWebView* view_;
  HandOverAllowance hand_over_;
};

// The handlers of the engine's signals, each connected to the view with its allowance as data.
namespace page_signals {
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, int type, gpointer);
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer);
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer);
gboolean OnEnterFullscreen(WebKitWebView*, gpointer);
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer);
// The person's own input on the view: a press of a mouse button or a key.
gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer);
gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
// Drops on the view.
gboolean OnDragMotion(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
gboolean OnDragDrop(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
}  // namespace page_signals

}  // namespace orvando
