#pragma once

// What a page may do to the person and to the machine. Every page is untrusted, the site's own
// included: it carries players, widgets and advertising from elsewhere, and a site can be
// taken over. The decisions that are a list are the tables below; the pane only connects the
// engine's signals to the handlers at the end.

#include <glib-object.h>

#include <string>
#include <string_view>
#include <utility>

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
typedef struct _WebKitFileChooserRequest WebKitFileChooserRequest;
typedef struct _WebKitUserMessage WebKitUserMessage;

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
  const char* kind;  // for the reader and for failure messages
  GType (*type)();   // the engine's type of the request
  Answer answer;
};

// Every permission a page can ask for, by the engine's type of the request. A kind missing
// here (one a later engine adds) is denied as well, and nobody is ever asked.
extern const PermissionRow kPermissions[];
extern const std::size_t kPermissionCount;

// The answer to a request of that type.
Answer PermissionAnswer(GType request_type);

// How a page came to be shown, as far as its sound goes.
enum class Shown {
  kToBeHeard,  // by a command the person chose in order to hear it: the main window's Tv, Radio
  kByProgram,  // by any other command of the program's: a window's start page, Inicio, Atrás...
  kByPage,     // by the page itself: a link the person followed, a script, a form
};

// When the media of a page may make sound. Muted media may play by themselves in either case.
enum class Sound {
  kAtOnce,      // as soon as the page plays them
  kAfterClick,  // only once the person has clicked in the document (page or frame) that plays
};

struct SoundRow {
  Shown shown;
  Sound sound;
};

// The person chose the site's television or radio from the menu to hear it: it plays at once.
// Everything else waits for the person's click. The engine gives every frame of a page the rule
// of the page's own navigation, and has no rule of a frame's own: a page whose sound would play
// at once would let any frame it embeds, the players and advertising from other hosts
// included, play at once too. So no page but those two does.
inline constexpr SoundRow kSoundRules[] = {
    /* shown              sound */
    {Shown::kToBeHeard, Sound::kAtOnce},
    {Shown::kByProgram, Sound::kAfterClick},
    {Shown::kByPage, Sound::kAfterClick},
};

constexpr Sound SoundOf(Shown shown) {
  for (const SoundRow& row : kSoundRules) {
    if (row.shown == shown) return row.sound;
  }
  return Sound::kAfterClick;
}

// The engine's autoplay policy for media of that sound rule, as the engine's enumeration's value.
int AutoplayPolicyOf(Sound sound);

// A navigation the engine asks about, as far as its sound goes: whether a gesture of the
// person's in the page started it, of what kind it is, and where it goes.
enum class NavigationKind {
  kHistory,  // back, forward, or the same page again
  kPage,     // a link followed or a form sent
  kOther,    // any other: an address asked for by the program, or by a page's script or frame
};
struct Navigation {
  bool user_gesture;
  NavigationKind kind;
  std::string_view uri;
};

struct ViewState;
// How the document a navigation brings is shown. The navigation the program has just asked
// for is the first that matches it (see PagePolicy::ProgramNavigates); every other one, a
// frame's included, is the page's.
Shown ShownBy(ViewState& state, const Navigation& navigation);

// The rules of the context every view shares: downloads refused. Later calls do nothing.
void ApplyContextPolicy(WebKitWebContext* context);

// What the handlers of one view need to know of it, given to each as its signal data.
struct ViewState {
  // The person's latest press lets a page hand one address on.
  HandOverAllowance hand_over;
  // The person's latest press on the pane was a real click of the pointer, not yet used to
  // open a file chooser. A key, or a click the program made up, is no such click.
  bool click_unused = false;
  // The navigation the program has just asked for, until the engine asks about it: its address
  // (empty for going back, forward or reloading), and how its page is shown.
  bool program_navigates = false;
  std::string program_address;
  Shown program_shown = Shown::kByProgram;
  // The type of the latest document refused at the top level for being nothing the engine
  // shows, until the pane takes it to tell the person.
  std::string refused_type;
  // The latest address of a scheme no pane shows that the engine refused inside the web process
  // by itself (a redirect to a file of the machine), until the pane takes it.
  std::string refused_address;
};

// The rules of one view, from before its first page to its end: owned by its pane. The view's
// one listener (ViewEvents) hands the engine's signals to the handlers below, with this
// view's state (the person's latest press, the program's navigation) as their data.
class PagePolicy {
 public:
  explicit PagePolicy(WebKitWebView* view);
  ~PagePolicy();
  PagePolicy(const PagePolicy&) = delete;
  PagePolicy& operator=(const PagePolicy&) = delete;

  // The pane is about to navigate for a command of the program's: to the address, or, with an
  // empty one, back, forward or to the same page again.
  void ProgramNavigates(std::string_view address, Shown shown = Shown::kByProgram);
  // The type of the document refused at the top level since the last call, if any.
  std::string TakeRefusedType() { return std::exchange(state_.refused_type, {}); }
  // The address the engine refused by itself since the last call, if any.
  std::string TakeRefusedAddress() { return std::exchange(state_.refused_address, {}); }

 private:
  friend struct ViewEventHandlers;
  WebKitWebView* view_;
  ViewState state_;
};

// The handlers of the engine's signals, each given the view's state as data.
namespace page_signals {
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, int type, gpointer);
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer);
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer);
gboolean OnEnterFullscreen(WebKitWebView*, gpointer);
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer);
gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer);
// A message of the program's module in the view's web process (engine/web_process_extension.h):
// true when it was one.
gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer);
// The person's own input on the view: a press of a mouse button or a key.
gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer);
gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
// Drops on the view.
gboolean OnDragMotion(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
gboolean OnDragDrop(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer);
}  // namespace page_signals

}  // namespace orvando
