#pragma once

// What a page may do to the person and to the machine. Every page is untrusted, the site's own
// included: it carries players, widgets and advertising from elsewhere, and a site can be
// taken over. The decisions that are a list are the tables below; the pane only connects the
// engine's signals to the handlers at the end.

#include <glib-object.h>

#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebsitePolicies WebKitWebsitePolicies;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitScriptDialog WebKitScriptDialog;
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

// How many script dialogs (alert, confirm, prompt) one page may show, counted from the moment
// it was committed; every one after these is answered by the program itself, as dismissed,
// without showing anything. A page that raises them in a loop cannot keep the person from the
// menu.
inline constexpr int kDialogsPerPage = 3;

// The bound of the shared web process's memory, in megabytes. The program's windows together
// need a few hundred; a page that allocates without end has its web process ended when it
// passes the bound (kMemoryKillThreshold times the limit), and every pane starts a new one on
// its next navigation, as after a crash. The program checks again before a page growing at
// kFastestGrowthMegabytesPerSecond could pass the bound, at least every kMemoryPollMaxSeconds
// and at most every kMemoryPollMinSeconds; the engine keeps its own, slower, check: asked to
// measure four times a second, the web process spent about 1 % of a core on it with every page
// at rest.
inline constexpr unsigned kMemoryLimitMegabytes = 1024;
inline constexpr double kMemoryKillThreshold = 1.0;
inline constexpr double kFastestGrowthMegabytesPerSecond = 1024;
inline constexpr double kMemoryPollMinSeconds = 0.25;
inline constexpr double kMemoryPollMaxSeconds = 1.0;

// The engine's context every pane shares, with the process-wide rules applied: ephemeral, the
// web process confined and bounded, downloads refused. Made on the first call, which must come
// before the first web process starts.
WebKitWebContext* PolicyContext();

// The policies every new view is made with: the site's television and radio start playing,
// sound included, when their page is shown, since the person chose them from the menu; the
// engine's default would hold back any media with sound until a click in the page. The caller
// owns the result.
WebKitWebsitePolicies* NewViewPolicies();

// The rules a new view gets before its first page: no drop target.
void ApplyViewPolicy(WebKitWebView* view);

// Closes, as dismissed, the script dialog of the pane that is about to navigate, and every
// question another page is waiting on: all panes share one web process, which waits on the
// answer, and no pane could load its page meanwhile.
void CloseScriptDialogs(WebKitWebView* navigating);

// The handlers of the engine's signals, each connected to the view with no data.
namespace page_signals {
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, int type, gpointer);
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer);
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer);
gboolean OnEnterFullscreen(WebKitWebView*, gpointer);
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer);
void OnLoadChanged(WebKitWebView*, int event, gpointer);
void OnWebProcessTerminated(WebKitWebView*, int reason, gpointer);
// The person's own input on the view: a press of a mouse button or a key.
gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer);
gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
// Drops on the view.
gboolean OnDragMotion(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
gboolean OnDragDrop(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
}  // namespace page_signals

}  // namespace orvando
