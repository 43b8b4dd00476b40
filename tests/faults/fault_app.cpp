/*
 * Drives the program from inside its own main loop and judges what a pane shows after a load that
 * may have gone wrong. A menu command can wait inside a nested loop, so the helpers arm their
 * timers before calling it: a watcher acts while the command waits, and a watchdog ends the
 * program when the wait outlasts its limit. Load failures take another path: a process-wide signal
 * hook writes the latest one onto its view, and it is read back only when its address matches the
 * pane's. The sight check weighs that record together with title, address, ready state and body
 * text.
 */
#include "fault_app.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "credits_dialog.h"
#include "external_links.h"
#include "own_pages.h"
#include "section_catalogue.h"
#include "suggestions_window.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

// One slot per view: a later failure replaces the earlier one, and the string it held is freed.
constexpr const char* kFailureKey = "orvando-fault-load-failure";

// Gives an empty view when no row names the window; the result otherwise points into the
// catalogue's row and is not a copy.
std::string_view StartPathOf(std::string_view window) {
  for (const SectionRow& row : kSections) {
    if (row.window == window) return row.start_path;
  }
  return {};
}

// Every load failure of every view, kept on the view itself: the views of windows that are
// being built get theirs before a test could reach them to connect a handler.
gboolean RecordLoadFailure(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // Slot 0 is the view, 2 the failing address and 3 the error. Returning TRUE, even for a short
  // list, keeps the hook installed; FALSE would remove it for the rest of the process.
  if (count < 4) return TRUE;
  auto* view = G_OBJECT(g_value_get_object(&values[0]));
  const char* uri = g_value_get_string(&values[2]);
  const auto* error = static_cast<const GError*>(g_value_get_boxed(&values[3]));
  // The failing address goes first: a load that nobody waits for any more may still end, and
  // fail, after the pane has moved on, and its failure is not the shown page's.
  g_object_set_data_full(
      view, kFailureKey,
      g_strdup_printf("%s\n%s", uri ? uri : "", error ? error->message : "(no message)"), g_free);
  return TRUE;
}

}  // namespace

// Built on the first call and then shared. Order matters to callers that take the front entry as
// the calendar. The suggestions window's path comes from its own constant, not from the section
// rows.
const std::vector<PageWindow>& PageWindows() {
  static const std::vector<PageWindow> windows{
      {"frmCalendario", "Calendario Económico", &Visualizer::mnuCalendario_Click,
       StartPathOf("frmCalendario")},
      {"frmInformacion", "Información", &Visualizer::mnuInformación_Click,
       StartPathOf("frmInformacion")},
      {"frmBrokers", "Brokers", &Visualizer::mnuBrokers_Click, StartPathOf("frmBrokers")},
      {"frmConcursos", "Concursos", &Visualizer::mnuConcursos_Click, StartPathOf("frmConcursos")},
      {"frmRedes", "Redes Sociales", &Visualizer::mnuRedes_Click, StartPathOf("frmRedes")},
      {"frmYoutube", "Youtube Relax", &Visualizer::mnuYoutube_Click, StartPathOf("frmYoutube")},
      {"frmNovedades", "Novedades", &Visualizer::mnuNovedades_Click, StartPathOf("frmNovedades")},
      {"frmSugerencias", "Sugerencias", &Visualizer::mnuSugerencias_Click, kSuggestions.path},
  };
  return windows;
}

const char* Describe(Sight sight) {
  switch (sight) {
    case Sight::kThePage:
      return "the page asked for";
    case Sight::kServerError:
      return "the site's error page";
    case Sight::kOwnErrorPage:
      return "the program's own error page";
    case Sight::kNothing:
      return "an empty pane";
    case Sight::kCutShort:
      return "what arrived before the page was cut off";
  }
  return "?";
}

// Runs once per suite, but the static initialiser adds the hook only the first time; a second hook
// would record each failure twice.
void FaultAppTest::SetUpTestSuite() {
  AppTest::SetUpTestSuite();
  static const bool hooked = [] {
    // The class must exist before its signals can be looked up.
    gpointer view_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    const guint signal = g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW);
    g_type_class_unref(view_class);
    // An emission hook hears the signal from every view, including views created later, with no
    // per-instance connection.
    g_signal_add_emission_hook(signal, 0, RecordLoadFailure, nullptr, nullptr);
    return true;
  }();
  (void)hooked;
}

void FaultPagesTest::SetUp() {
  FaultAppTest::SetUp();
  pages = std::make_unique<SiteServer>(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_FAULT_PAGES_DIR);
}

// The pages server goes last, so it still answers while the base teardown runs.
void FaultPagesTest::TearDown() {
  SetExternalOpener({});
  FaultAppTest::TearDown();
  pages.reset();
}

// Throws instead of using a fatal assertion, because those need a function returning void and this
// one must return a reference.
Visualizer& FaultPagesTest::StartedMain() {
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  if (main == nullptr) throw std::runtime_error("no main window");
  return *main;
}

void FaultAppTest::TearDown() {
  // Watchers come off first: their closures may refer to locals of the finished case, and the
  // waits below pump the loop that would run them.
  for (auto& watcher : watchers_) watcher.disconnect();
  // The pages of the case ran confined; the last page any pane showed is still running now.
  if (app && !app->ended()) ExpectWebProcessesConfined(getpid());
  AppTest::TearDown();
  // With every view gone the engine ends its web processes; none may be left running.
  const bool gone = PumpUntil([] { return WebProcesses(getpid()).empty(); }, 10s);
  EXPECT_TRUE(gone) << "web processes left behind:\n" << DescribeProcesses(WebProcesses(getpid()));
  EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
}

// Runs the command on this thread and returns false if the limit passed first. The watchdog is a
// main-loop timer, so it can fire only while the command itself pumps the loop; it cannot
// interrupt one that blocks outright.
bool FaultAppTest::ReturnsWithin(std::chrono::milliseconds limit, const std::string& what,
                                 const std::function<void()>& command) {
  bool late = false;
  sigc::connection watchdog = Soon(
      [this, &late, limit, what] {
        late = true;
        ADD_FAILURE() << what << ": still waiting after " << limit.count()
                      << " ms; the program is ended so that the wait returns";
        if (app) app->EndProgram();
      },
      limit);
  // The timer's closure refers to the local flag, so it must be disconnected on every way out,
  // including an exception from the command.
  struct Disarm {
    sigc::connection& watchdog;
    ~Disarm() { watchdog.disconnect(); }
  } disarm{watchdog};
  command();
  return !late;
}

// Polls every 10 ms and runs the action at most once, on the first poll that finds the condition
// true. The returned connection lets the caller cancel earlier.
sigc::connection FaultAppTest::Once(std::function<bool()> condition, std::function<void()> fn) {
  // Connections that have already fired or been cancelled are dropped here, so a long case does
  // not pile them up.
  std::erase_if(watchers_, [](const sigc::connection& c) { return !c.connected(); });
  return watchers_.emplace_back(Glib::signal_timeout().connect(
      [condition = std::move(condition), fn = std::move(fn)] {
        if (!condition()) return true;
        fn();
        return false;
      },
      10));
}

// The click does not return while the dialog is up, so the closer is armed beforehand and shuts
// the dialog from within that wait.
void FaultAppTest::OpenAndCloseCredits(Visualizer& main) {
  bool shown = false;
  auto dialog = [this] { return Window<frmCreditos>("frmCreditos"); };
  sigc::connection closer =
      Once([&] { return dialog() && dialog()->get_visible() && dialog()->get_mapped(); },
           [&] {
             shown = true;
             EXPECT_EQ(dialog()->get_title(), "Creditos: Brindelo ");
             CloseWindow(XidOf(*dialog()));
           });
  ReturnsWithin(15s, "the credits dialog", [&] { main.mnuCreditos_Click(); });
  // If the dialog never showed, the closer is still polling and holds references to this
  // function's locals.
  closer.disconnect();
  EXPECT_TRUE(shown) << "the credits dialog did not show";
  EXPECT_EQ(dialog(), nullptr) << "the credits dialog is still there";
}

// A late return is already reported by the watchdog, so its result is not used here. The window is
// looked up by slot afterwards, and callers must check for null.
SectionWindow* FaultAppTest::OpenSection(Visualizer& main, const PageWindow& window,
                                         std::chrono::milliseconds limit) {
  ReturnsWithin(limit, window.caption, [&] { (main.*(window.open))(); });
  return Window<SectionWindow>(window.slot);
}

void FaultAppTest::LoadInPane(WebKitPane* pane, const std::string& address,
                              std::chrono::milliseconds bound) {
  ASSERT_NE(pane, nullptr);
  // The loader holds panes by weak handle; this one lives as long as its window, which the
  // cases keep open during the wait.
  std::shared_ptr<Pane> handle(pane, [](Pane*) {});
  // The handle's empty deleter leaves ownership with the window. Weak handles taken from it expire
  // when this function returns.
  orvando::LoadPage(handle, address, app->events(), bound);
}

// A document without a body gives an empty string, which keeps it distinct from no answer at all.
std::optional<std::string> PageText(WebKitPane* pane, std::chrono::milliseconds timeout) {
  return ScriptResult(pane, "document.body ? document.body.innerText : ''", timeout);
}

// The handlers receive the addresses of this object's counters, so it must stay where it is until
// the destructor disconnects them. The unary plus turns each lambda into the plain function
// pointer that the callback cast needs.
ViewEvents::ViewEvents(WebKitPane* pane) : view_(pane->view()) {
  terminated_ = g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, int, gpointer data) { ++*static_cast<int*>(data); }),
      &terminations_);
  load_changed_ = g_signal_connect(view_, "load-changed",
                                   G_CALLBACK(+[](WebKitWebView*, int event, gpointer data) {
                                     // A load emits several of these events, but only the commit
                                     // counts: a redirect on the way adds nothing.
                                     if (event == WEBKIT_LOAD_COMMITTED) {
                                       ++*static_cast<int*>(data);
                                     }
                                   }),
                                   &commits_);
}

ViewEvents::~ViewEvents() {
  g_signal_handler_disconnect(view_, terminated_);
  g_signal_handler_disconnect(view_, load_changed_);
}

std::string Title(WebKitPane* pane) {
  const gchar* title = pane ? webkit_web_view_get_title(pane->view()) : nullptr;
  return title ? title : "";
}

std::string LoadFailure(WebKitPane* pane) {
  if (pane == nullptr) return {};
  const auto* recorded =
      static_cast<const char*>(g_object_get_data(G_OBJECT(pane->view()), kFailureKey));
  if (recorded == nullptr) return "";
  const std::string_view failure(recorded);
  const auto newline = failure.find('\n');
  if (failure.substr(0, newline) != pane->Uri()) return "";
  return std::string(failure.substr(newline + 1));
}

void ForgetLoadFailure(WebKitPane* pane) {
  if (pane) g_object_set_data(G_OBJECT(pane->view()), kFailureKey, nullptr);
}

// Takes the expected title from the sample file on disk, not from a server. A missing file reads
// as empty text and gives the placeholder below, so a comparison fails with the path in its
// message.
std::string SiteTitle(std::string_view path) {
  std::ifstream in(std::string(ORVANDO_SAMPLE_SITE_DIR) + std::string(path));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::smatch match;
  if (std::regex_search(text, match, std::regex("<title>([^<]*)</title>"))) return match[1];
  return "(no title in the site's " + std::string(path) + ")";
}

bool IsOwnPageTitle(const std::string& title) {
  for (OwnPageKind kind : {OwnPageKind::kUnreachable, OwnPageKind::kRefused,
                           OwnPageKind::kCannotShow, OwnPageKind::kClosed}) {
    if (title == OwnPageTitle(kind)) return true;
  }
  return false;
}

// The status matters only for the site's error page. Each wait's result is ignored, because the
// expectations after it report what the pane really shows.
void ExpectSight(WebKitPane* pane, const std::string& address, Sight sight, int status) {
  ASSERT_NE(pane, nullptr) << "the window has no pane";
  SCOPED_TRACE("expecting " + std::string(Describe(sight)) + " for " + address);
  // A wait that its bound ended leaves the load going on: nothing stops it.
  if (sight == Sight::kNothing) {
    EXPECT_NE(pane->ReadyState(), READYSTATE_COMPLETE) << "the load was stopped";
  } else {
    EXPECT_EQ(pane->ReadyState(), READYSTATE_COMPLETE);
  }
  std::string text;
  bool text_answered = false;
  auto read_text = [&](std::chrono::milliseconds timeout) {
    if (auto answer = PageText(pane, timeout)) {
      text = *answer;
      text_answered = true;
    }
  };
  switch (sight) {
    case Sight::kThePage: {
      const std::string title = SiteTitle(address.substr(address.find("/forex/")));
      PumpUntil([&] { return Title(pane) == title; }, 5s);
      EXPECT_EQ(pane->Uri(), address);
      EXPECT_EQ(Title(pane), title);
      EXPECT_EQ(LoadFailure(pane), "");
      break;
    }
    case Sight::kServerError: {
      const std::string prefix = "Error " + std::to_string(status) + " — ";
      // Searching backwards from position 0 is a starts-with test: status 404 needs a title
      // beginning "Error 404 — ".
      PumpUntil([&] { return Title(pane).rfind(prefix, 0) == 0; }, 5s);
      EXPECT_EQ(pane->Uri(), address);
      EXPECT_EQ(Title(pane).rfind(prefix, 0), 0u) << "title: " << Title(pane);
      break;
    }
    case Sight::kOwnErrorPage: {
      // The pane puts its own page up as the failed load ends the wait, in Spanish: the
      // engine's words for the failure never show.
      // Until then the pane may still show the program's page for an earlier failure.
      PumpUntil(
          [&] {
            return IsOwnPageTitle(Title(pane)) && pane->Uri() == address &&
                   !webkit_web_view_is_loading(pane->view());
          },
          8s);
      read_text(2s);
      EXPECT_NE(LoadFailure(pane), "") << "the engine reported no failure";
      EXPECT_EQ(pane->Uri(), address);
      EXPECT_TRUE(IsOwnPageTitle(Title(pane))) << "the pane shows «" << Title(pane) << "»";
      // An empty string is found in any text, so without this guard a missing failure would also
      // be reported as engine words showing.
      if (!LoadFailure(pane).empty()) {
        EXPECT_EQ(text.find(LoadFailure(pane)), std::string::npos)
            << "the engine's words (" << LoadFailure(pane) << ") show: " << text.substr(0, 300);
      }
      break;
    }
    case Sight::kCutShort: {
      const std::string title = SiteTitle(address.substr(address.find("/forex/")));
      PumpUntil(
          [&] {
            // Read on each poll, so the text judged below belongs to the latest state seen. Either
            // the page's own title or a program page ends the wait.
            read_text(2s);
            return Title(pane) == title || IsOwnPageTitle(Title(pane));
          },
          8s);
      EXPECT_EQ(pane->Uri(), address);
      EXPECT_TRUE(Title(pane) == title || IsOwnPageTitle(Title(pane)))
          << "neither the page's beginning nor the program's own page; the pane shows: "
          << text.substr(0, 300);
      if (!LoadFailure(pane).empty()) {
        EXPECT_EQ(text.find(LoadFailure(pane)), std::string::npos)
            << "the engine's words (" << LoadFailure(pane) << ") show";
      }
      break;
    }
    case Sight::kNothing: {
      // One reading: a web process on a loaded machine may take a few seconds to answer.
      read_text(10s);
      // Checked apart from the text, which is also empty when the script never answered.
      EXPECT_TRUE(text_answered) << "the page did not answer";
      EXPECT_EQ(text, "");
      EXPECT_EQ(Title(pane), "");
      break;
    }
  }
}

}  // namespace orvando::testing
