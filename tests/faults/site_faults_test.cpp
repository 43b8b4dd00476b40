// The program in front of a site that misbehaves and of hostile pages, inside the test
// process: every window opens (or fails) as a person would expect, every wait ends, and a
// menu command chosen afterwards works.
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

#include "external_links.h"
#include "fault_app.h"
#include "folders.h"
#include "section_window.h"
#include "xdo.h"

#ifndef ORVANDO_FAULT_PAGES_DIR
#error "ORVANDO_FAULT_PAGES_DIR names the folder of this suite's own pages"
#endif

namespace orvando::testing {
namespace {

// The sections the seed picks from; Sugerencias is opened in every case besides.
std::vector<PageWindow> SectionWindows() {
  std::vector<PageWindow> sections = PageWindows();
  std::erase_if(sections,
                [](const PageWindow& w) { return std::string(w.slot) == "frmSugerencias"; });
  return sections;
}

const PageWindow& Suggestions() { return PageWindows().back(); }

// The titles of the program's windows on the screen (tooltips and menus are not windows).
std::vector<std::string> OpenWindows() {
  std::vector<std::string> titles;
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_visible() &&
        gtk_window_get_window_type(window->gobj()) == GTK_WINDOW_TOPLEVEL) {
      titles.push_back(window->get_title());
    }
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

// A loopback port that nobody listens on (until the case starts a server there itself).
int UnusedPort() {
  SiteServer probe;
  return probe.port();
}

// ---------------------------------------------------------------------------------------------
// The site misbehaves for every page the program asks for.

enum class Root { kTestServer, kRefused, kUnresolvable };

struct SiteCase {
  const char* name;
  Root root;
  std::function<void(SiteServer&, const std::string& path)> arrange;
  std::chrono::milliseconds bound;
  Sight sight;
  int status = 0;
};

void PrintTo(const SiteCase& c, std::ostream* out) { *out << c.name; }

class SiteMisbehaves : public FaultAppTest, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(SiteMisbehaves, EveryWindowOpensOrFailsAsExpectedAndTheMenuWorksAfterwards) {
  const SiteCase& c = GetParam();
  const PageWindow section = seeded.Pick(SectionWindows());
  SCOPED_TRACE(std::string("section window: ") + section.caption);
  const std::vector<std::string> paths{kHome, kTv, kRadio, std::string(section.start_path),
                                       std::string(Suggestions().start_path)};
  int refused_port = 0;
  std::string root = server->root();
  switch (c.root) {
    case Root::kTestServer:
      for (const std::string& path : paths) c.arrange(*server, path);
      break;
    case Root::kRefused:
      refused_port = UnusedPort();
      root = "http://127.0.0.1:" + std::to_string(refused_port);
      break;
    case Root::kUnresolvable:
      root = "http://no-existe.invalid";
      break;
  }
  // Every wait ends by the bound at the latest; the margin is for a loaded machine.
  const auto limit = c.bound + 20s;
  auto expect_ended_by_bound = [&](const std::string& path) {
    // Every request that reached the site is still held (on a loaded machine the bound may
    // come before the request does).
    if (c.sight == Sight::kNothing) {
      EXPECT_EQ(server->Waiting(path), server->RequestCount(path))
          << "the wait for " << path << " did not end by the bound: the site answered";
    }
  };

  Application& a = MakeApp(root, c.bound);
  bool started = false;
  ReturnsWithin(limit, "the home page", [&] { started = a.Start(); });
  ASSERT_TRUE(started);
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->get_visible());
  expect_ended_by_bound(kHome);
  {
    SCOPED_TRACE("the home page");
    ExpectSight(main->pane(), root + kHome, c.sight, c.status);
  }

  ForgetLoadFailure(main->pane());
  ReturnsWithin(limit, "Tv", [&] { main->mnuTv_Click(); });
  expect_ended_by_bound(kTv);
  {
    SCOPED_TRACE("Tv");
    ExpectSight(main->pane(), root + kTv, c.sight, c.status);
  }

  for (const PageWindow* window : {&section, &Suggestions()}) {
    SCOPED_TRACE(window->caption);
    ReturnsWithin(limit, window->caption, [&] { (main->*(window->open))(); });
    auto* form = Window<PageForm>(window->slot);
    ASSERT_NE(form, nullptr) << "the window does not exist";
    EXPECT_TRUE(form->get_visible());
    EXPECT_TRUE(WaitForWindow(window->caption, 5s)) << "the window is not on the screen";
    expect_ended_by_bound(std::string(window->start_path));
    ExpectSight(form->pane(), root + std::string(window->start_path), c.sight, c.status);
  }

  OpenAndCloseCredits(*main);

  // The site is back (for a host that does not resolve, nothing changes), and the menu, used
  // through the keyboard, works.
  server->ResetAll();
  std::unique_ptr<SiteServer> back;
  if (c.root == Root::kRefused) back = std::make_unique<SiteServer>(refused_port);
  const Sight now = c.root == Root::kUnresolvable ? Sight::kOwnErrorPage : Sight::kThePage;
  ForgetLoadFailure(main->pane());
  KeyTo(XidOf(*main), "alt+r");
  EXPECT_TRUE(PumpUntil(
      [&] {
        return main->pane()->Uri() == root + kRadio &&
               main->pane()->ReadyState() == READYSTATE_COMPLETE;
      },
      limit))
      << "Radio, chosen with Alt+R, did not load; the pane shows " << main->pane()->Uri();
  {
    SCOPED_TRACE("Radio afterwards");
    ExpectSight(main->pane(), root + kRadio, now);
  }
  auto* again = Window<SectionWindow>(section.slot);
  ASSERT_NE(again, nullptr);
  ForgetLoadFailure(again->pane());
  ReturnsWithin(limit, "Inicio afterwards", [&] { again->mnuHome_Click(); });
  {
    SCOPED_TRACE(std::string("Inicio in ") + section.caption + " afterwards");
    ExpectSight(again->pane(), root + std::string(section.start_path), now);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SiteMisbehaves,
    ::testing::Values(
        SiteCase{"Refused", Root::kRefused, {}, kLoadBound, Sight::kOwnErrorPage},
        SiteCase{"HostDoesNotResolve", Root::kUnresolvable, {}, kLoadBound, Sight::kOwnErrorPage},
        SiteCase{"NotFound", Root::kTestServer,
                 [](SiteServer& s, const std::string& p) { s.FailWith(p, 404); }, kLoadBound,
                 Sight::kServerError, 404},
        SiteCase{"InternalError", Root::kTestServer,
                 [](SiteServer& s, const std::string& p) { s.FailWith(p, 500); }, kLoadBound,
                 Sight::kServerError, 500},
        SiteCase{"DropsMidPage", Root::kTestServer,
                 [](SiteServer& s, const std::string& p) { s.Drop(p); }, kLoadBound,
                 Sight::kCutShort},
        // The bound ends each wait; a short one keeps the case short.
        SiteCase{"NeverAnswers", Root::kTestServer,
                 [](SiteServer& s, const std::string& p) { s.Hang(p); }, 2s, Sight::kNothing},
        SiteCase{"AnswersAfterFiveSeconds", Root::kTestServer,
                 [](SiteServer& s, const std::string& p) { s.Delay(p, 5s); }, kLoadBound,
                 Sight::kThePage}),
    [](const ::testing::TestParamInfo<SiteCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Hostile pages in the main window's pane, reached as a menu command reaches its page.

struct PageCase {
  const char* name;
  std::string path;  // on the test server
  std::chrono::milliseconds bound;
  // Checks what the pane shows once the wait has ended.
  std::function<void(WebKitPane&, const std::string& root)> expect;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class HostilePage : public FaultAppTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HostilePage, TheWaitEndsAndTheNextNavigationAndANewWindowWork) {
  const PageCase& c = GetParam();
  const PageWindow window = seeded.Pick(PageWindows());
  SCOPED_TRACE(std::string("window opened afterwards: ") + window.caption);
  const auto limit = c.bound + 20s;
  Application& a = MakeApp("", c.bound);
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);

  ForgetLoadFailure(main->pane());
  ReturnsWithin(limit, c.name, [&] { LoadInPane(main->pane(), server->root() + c.path, c.bound); });
  // A case with a bound of its own ends its wait by it, with the load going on.
  if (c.bound == kLoadBound) {
    EXPECT_EQ(main->pane()->ReadyState(), READYSTATE_COMPLETE);
  }
  {
    SCOPED_TRACE(c.name);
    c.expect(*main->pane(), server->root());
  }

  // The program answers the keyboard, and the main pane's next navigation shows its page.
  ForgetLoadFailure(main->pane());
  KeyTo(XidOf(*main), "alt+t");
  EXPECT_TRUE(PumpUntil(
      [&] {
        return main->pane()->Uri() == server->root() + kTv &&
               main->pane()->ReadyState() == READYSTATE_COMPLETE;
      },
      limit))
      << "Tv, chosen with Alt+T, did not load; the pane shows " << main->pane()->Uri();
  {
    SCOPED_TRACE("Tv afterwards");
    ExpectSight(main->pane(), server->root() + kTv, Sight::kThePage);
  }
  // A window opened now shows its page.
  ReturnsWithin(limit, window.caption, [&] { (main->*(window.open))(); });
  auto* form = Window<PageForm>(window.slot);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->get_visible());
  {
    SCOPED_TRACE(std::string(window.caption) + " afterwards");
    ExpectSight(form->pane(), server->root() + std::string(window.start_path), Sight::kThePage);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostilePage,
    ::testing::Values(
        PageCase{"RedirectLoop", "/_test/redirect-loop", kLoadBound,
                 [](WebKitPane& pane, const std::string& root) {
                   ExpectSight(&pane, root + "/_test/redirect-loop", Sight::kOwnErrorPage);
                 }},
        // The engine follows the site elsewhere; that host does not resolve here.
        PageCase{"RedirectToAnotherHost", "/_test/redirect-away", kLoadBound,
                 [](WebKitPane& pane, const std::string&) {
                   ExpectSight(&pane, "http://otro-sitio.example/", Sight::kOwnErrorPage);
                 }},
        // Far more than the engine lays out within the bound: the bound ends the wait (the
        // load may go on), and the web process stays busy long after that.
        PageCase{"TwentyMegabytes", "/_test/big?mb=20", 10s,
                 [](WebKitPane& pane, const std::string& root) {
                   EXPECT_EQ(pane.Uri(), root + "/_test/big?mb=20");
                 }},
        // The page is complete, then its script never returns and its web process is stuck.
        PageCase{"ScriptLoopsForever", "/_fixtures/bucle.html", kLoadBound,
                 [](WebKitPane& pane, const std::string& root) {
                   EXPECT_EQ(pane.Uri(), root + "/_fixtures/bucle.html");
                   EXPECT_TRUE(PumpUntil(
                       [&] { return Title(&pane) == "Página que no termina nunca"; }, 5s));
                 }}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Pages that ask for new windows and for downloads.

class PageRequests : public FaultPagesTest {};

TEST_F(PageRequests, OnlyAWebLinkThePersonClickedGoesToTheSystemsBrowser) {
  std::vector<std::string> handed;
  SetExternalOpener([&](const std::string& address) { handed.push_back(address); });
  Visualizer& main = StartedMain();
  const std::vector<std::string> windows = OpenWindows();

  // Opened on load, without a click: blocked.
  const std::string page = server->root() + "/_fixtures/nueva-ventana.html";
  ReturnsWithin(20s, "nueva-ventana.html", [&] { LoadInPane(main.pane(), page); });
  PumpFor(1s);
  EXPECT_EQ(handed, std::vector<std::string>{}) << "a pop-up opened without a click";

  struct Click {
    const char* selector;
    const char* what;
  };
  for (const Click& click : {Click{"#blank", "a link with target=_blank"},
                             Click{"#abrir", "window.open after a click"}}) {
    SCOPED_TRACE(click.what);
    handed.clear();
    ClickElement(main.pane(), click.selector);
    EXPECT_TRUE(PumpUntil([&] { return !handed.empty(); }, 5s)) << "nothing was handed on";
    PumpFor(300ms);
    EXPECT_EQ(handed, std::vector<std::string>{"http://otro-sitio.example/"});
    EXPECT_EQ(main.pane()->Uri(), page) << "the pane left its page";
  }

  // Other schemes, clicked or not, are never handed on. The web link clicked last comes
  // after every one of them, so anything they had handed on would be there before it.
  handed.clear();
  const std::string others = pages->root() + "/_fixtures/ventanas-sin-web.html";
  ReturnsWithin(20s, "ventanas-sin-web.html", [&] { LoadInPane(main.pane(), others); });
  for (const char* selector :
       {"#correo", "#archivo", "#datos", "#ftp", "#abrir-archivo", "#abrir-script", "#web"}) {
    ClickElement(main.pane(), selector);
    PumpFor(100ms);
  }
  EXPECT_TRUE(PumpUntil([&] { return !handed.empty(); }, 5s));
  PumpFor(300ms);
  EXPECT_EQ(handed, std::vector<std::string>{"http://otro-sitio.example/despues"});
  EXPECT_EQ(main.pane()->Uri(), others) << "the pane left its page";

  // No window of the program came of it, and the menu still works.
  EXPECT_EQ(OpenWindows(), windows);
  ForgetLoadFailure(main.pane());
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(PumpUntil([&] { return main.pane()->Uri() == server->root() + kTv; }, 10s));
  ExpectSight(main.pane(), server->root() + kTv, Sight::kThePage);
}

TEST_F(PageRequests, ADownloadWritesNothingUnderTheHomeOrTheWorkingFolder) {
  namespace fs = std::filesystem;
  // A working folder of the case's own, empty, so that anything written there shows.
  const TemporaryFolder working("orvando-faults-cwd");
  const std::string& folder = working.path();
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  // Back before the folder goes.
  struct Restore {
    fs::path to;
    ~Restore() { fs::current_path(to); }
  } restore{previous};

  Visualizer& main = StartedMain();
  // A link to an attachment the engine cannot show, clicked; the same link with the download
  // attribute, clicked; and the attachment navigated to straight away.
  const std::string page = server->root() + "/_fixtures/descarga.html";
  ReturnsWithin(20s, "descarga.html", [&] { LoadInPane(main.pane(), page); });
  ClickElement(main.pane(), "#bajar");
  EXPECT_TRUE(PumpUntil([&] { return server->RequestCount("/_test/download") >= 1; }, 10s))
      << "the click did not ask for the file";
  PumpFor(500ms);
  EXPECT_EQ(main.pane()->Uri(), page);

  const std::string direct = pages->root() + "/_fixtures/descarga-directa.html";
  ReturnsWithin(20s, "descarga-directa.html", [&] { LoadInPane(main.pane(), direct); });
  ClickElement(main.pane(), "#bajar");
  EXPECT_TRUE(PumpUntil([&] { return pages->RequestCount("/_test/download") >= 1; }, 10s))
      << "the click did not ask for the file";
  PumpFor(500ms);
  EXPECT_EQ(main.pane()->Uri(), direct);

  ReturnsWithin(20s, "the file itself",
                [&] { LoadInPane(main.pane(), server->root() + "/_test/download"); });
  EXPECT_EQ(main.pane()->ReadyState(), READYSTATE_COMPLETE);
  EXPECT_EQ(server->RequestCount("/_test/download"), 2);
  // Asked for by the program, the file is no page: the window says so, and saves nothing.
  EXPECT_TRUE(PumpUntil([&] { return IsOwnPageTitle(Title(main.pane())); }, 5s))
      << "the pane shows «" << Title(main.pane()) << "»";
  EXPECT_EQ(main.pane()->Uri(), server->root() + "/_test/download");

  EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{});
  EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
  ForgetLoadFailure(main.pane());
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(PumpUntil([&] { return main.pane()->Uri() == server->root() + kTv; }, 10s));
  ExpectSight(main.pane(), server->root() + kTv, Sight::kThePage);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
