// A page's questions against the person's commands, inside the test process: a question that
// the next command closes as dismissed, one that goes with its web process or is held open while
// the person uses every window, and one asked by a hidden window's first page; the suite's own
// server is the witness of the answers the pages got.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string_view>

#include "page_policy_fixture.h"
#include "xdo.h"

#ifndef ORVANDO_FAULT_PAGES_DIR
#error "ORVANDO_FAULT_PAGES_DIR names the folder of this suite's own pages"
#endif

namespace orvando::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// A page's question and the person's commands.

struct CommandCase {
  const char* name;
  // Gives the command in the window whose pane shows the question; the pane it navigates.
  std::function<void(Visualizer&, SectionWindow&)> give;
  std::function<WebKitPane*(Visualizer&, SectionWindow&)> pane;
  bool in_section;
  // The page the command asks the site for: the section's start page is the one before the
  // question in its history.
  std::string_view loads;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class QuestionAndCommand : public PagePolicyTest,
                           public ::testing::WithParamInterface<CommandCase> {};

TEST_P(QuestionAndCommand, TheCommandClosesTheQuestionAsDismissedAndNoWebProcessEnds) {
  const CommandCase& c = GetParam();
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows().front());
  ASSERT_NE(section, nullptr);
  WebKitPane* asking = c.in_section ? section->pane() : main.pane();
  ReturnsWithin(20s, "confirmar.html", [&] { LoadInPane(asking, Page("confirmar.html")); });
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s))
      << "the page's question did not show in a dialog of the program's";
  EXPECT_EQ(ButtonLabels(*PageDialogs().front()),
            (std::vector<std::string>{"Cancelar", "Aceptar"}));
  const std::vector<pid_t> web = WebProcesses(getpid());
  // The question's own dialog: a page reloaded asks again, in a dialog of its own.
  GtkWidget* question = GTK_WIDGET(PageDialogs().front()->gobj());
  g_object_add_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question));

  const auto asked = std::chrono::steady_clock::now();
  const std::string loads(c.loads);
  // Asked of the sample site's server, or of the hostile pages' one.
  const auto asked_for = [&] { return server->RequestCount(loads) + pages->RequestCount(loads); };
  const int loaded_before = asked_for();
  WebKitPane* pane = c.pane(main, *section);
  const ViewEvents shown(pane);
  ReturnsWithin(10s, c.name, [&] { c.give(main, *section); });
  // The new page, not the question's: back and reload return before their load has begun,
  // and the site may see the request before the pane hears of it, while the pane still reads
  // the old page complete. Only once the new page is complete could a web process ended for
  // the command have been replaced by the one showing it.
  EXPECT_TRUE(PumpUntil(
      [&] {
        return asked_for() > loaded_before && shown.commits() > 0 &&
               pane->ReadyState() == READYSTATE_COMPLETE;
      },
      10s))
      << "the command's page " << loads << " was not loaded: asked for "
      << asked_for() - loaded_before << " times, " << shown.commits()
      << " page(s) committed, ready state " << pane->ReadyState();
  // For the log, not a check: how long the command took with a question up.
  std::cout << "[  QUESTION ] " << c.name << " complete after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - asked)
                   .count()
            << " ms" << std::endl;
  EXPECT_EQ(WebProcesses(getpid()), web) << "a web process was ended for the command";
  const bool question_up = question != nullptr && gtk_widget_get_visible(question);
  if (question) {
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question));
  }
  if (pane != asking) {
    // Each window's page has a web process of its own: another window's command neither
    // waits for the question nor takes it away from the page that asks it.
    EXPECT_TRUE(question_up) << "another window's command took the question down";
    PumpFor(300ms);
    EXPECT_EQ(Reported("confirmar-false") + Reported("confirmar-true"), 0)
        << "the question was answered for the person";
    return;
  }
  EXPECT_FALSE(question_up) << "the question outlived its page";
  EXPECT_TRUE(PumpUntil([&] { return Reported("confirmar-false") == 1; }, 5s) ||
              pane->Uri() != Page("confirmar.html"))
      << "the question was not answered as dismissed";
  EXPECT_EQ(Reported("confirmar-true"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QuestionAndCommand,
    ::testing::Values(
        CommandCase{"Tv", [](Visualizer& m, SectionWindow&) { m.mnuTv_Click(); },
                    [](Visualizer& m, SectionWindow&) { return m.pane(); }, false,
                    "/forex/Plimsa/tv.html"},
        CommandCase{"Inicio", [](Visualizer&, SectionWindow& s) { s.mnuHome_Click(); },
                    [](Visualizer&, SectionWindow& s) { return s.pane(); }, true,
                    PageWindows().front().start_path},
        CommandCase{"Atras", [](Visualizer&, SectionWindow& s) { s.mnuAtras_Click(); },
                    [](Visualizer&, SectionWindow& s) { return s.pane(); }, true,
                    PageWindows().front().start_path},
        CommandCase{"ActualizarWeb", [](Visualizer&, SectionWindow& s) { s.mnuRefresh_Click(); },
                    [](Visualizer&, SectionWindow& s) { return s.pane(); }, true,
                    "/_fixtures/confirmar.html"},
        // A command of another window, whose page runs in a web process of its own.
        CommandCase{"RadioWhileASectionAsks",
                    [](Visualizer& m, SectionWindow&) { m.mnuRadio_Click(); },
                    [](Visualizer& m, SectionWindow&) { return m.pane(); }, true,
                    "/forex/Plimsa/radio.html"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(PagePolicyTest, APageCannotHoldThePersonOnItWhenLeaving) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "no-me-dejes.html",
                [&] { LoadInPane(main.pane(), Page("no-me-dejes.html")); });
  // The engine asks before leaving only a page the person has used.
  ClickElement(main.pane(), "#tocar");
  PumpFor(300ms);
  const std::vector<pid_t> web = WebProcesses(getpid());
  ReturnsWithin(10s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 10s));
  EXPECT_EQ(WebProcesses(getpid()), web) << "a web process was ended to leave the page";
  EXPECT_EQ(dialogs_shown, 0);
}

TEST_F(PagePolicyTest, AQuestionGoesWithItsWebProcess) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "confirmar.html", [&] { LoadInPane(main.pane(), Page("confirmar.html")); });
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "no question showed";
  const std::vector<pid_t> web = WebProcesses(getpid());
  for (pid_t pid : web) kill(pid, SIGKILL);
  EXPECT_TRUE(PumpUntil([] { return PageDialogs().empty(); }, 10s))
      << "the question of a page that is gone is still up";
  // The page is loaded again, and asks again; the question holds the keyboard, and the menu's
  // keys typed at it reach the window's menu.
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 20s))
      << "the page was not loaded again";
  ASSERT_TRUE(PumpUntil([] { return PageDialogs().front()->get_mapped(); }, 5s));
  PumpFor(300ms);
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  EXPECT_TRUE(PageDialogs().empty()) << "the question outlived its page";
}

// ---------------------------------------------------------------------------------------------
// A question held open while the person goes on using every window.

TEST_F(PagePolicyTest, AQuestionHeldOpenWhileThePersonUsesEveryWindowCostsNoWebProcess) {
  Visualizer& main = StartedMain();
  SectionWindow* section = SectionAsking(main);
  ASSERT_NE(section, nullptr);
  ViewEvents asking(section->pane());
  ViewEvents other(main.pane());
  // Input reaches the asking page's web process, which the question holds: the engine reads it
  // unresponsive a few seconds later.
  ASSERT_TRUE(UsedUntilUnresponsive({{section, section->pane()}, {&main, main.pane()}},
                                    section->pane(), asking.terminations()))
      << "the engine never read the asking page's web process unresponsive";
  EXPECT_EQ(PageDialogs().size(), 1u);

  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 10s));
  ReturnsWithin(20s, "Inicio", [&] { section->mnuHome_Click(); });
  ExpectSight(section->pane(), server->root() + std::string(PageWindows().front().start_path),
              Sight::kThePage);
  PumpFor(500ms);
  EXPECT_EQ(asking.terminations(), 0) << "the asking page's web process was ended";
  EXPECT_EQ(other.terminations(), 0) << "the other window's web process was ended";
  // Inicio dismissed the question and left its page at once: the page's report of the answer
  // may go with it.
  EXPECT_TRUE(PageDialogs().empty()) << "the question outlived its page";
  EXPECT_LE(Reported("confirmar-false"), 1);
  EXPECT_EQ(Reported("confirmar-true"), 0) << "the question was answered as accepted";
}

TEST_F(PagePolicyTest, AQuestionAskedWhileThePageLoadsCostsNoWebProcessAndStaysUp) {
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows().front());
  ASSERT_NE(section, nullptr);
  ViewEvents asking(section->pane());
  // Not waited for: the page's load cannot end before the question is answered.
  section->pane()->Navigate(Page("confirmar-al-cargar.html"));
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "no question showed";
  EXPECT_NE(section->pane()->ReadyState(), READYSTATE_COMPLETE);
  ASSERT_TRUE(
      UsedUntilUnresponsive({{section, section->pane()}}, section->pane(), asking.terminations()))
      << "the engine never read the asking page's web process unresponsive";
  PumpFor(1s);
  EXPECT_EQ(asking.terminations(), 0) << "the web process was ended under the question";
  ASSERT_EQ(PageDialogs().size(), 1u) << "the question was taken away";

  // The person's answer reaches the page, which then ends its load.
  Gtk::Widget* accept = AcceptButton(*PageDialogs().front());
  ASSERT_NE(accept, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return accept->get_mapped(); }, 5s));
  Click(*accept);
  EXPECT_TRUE(PumpUntil([&] { return Reported("confirmar-true") == 1; }, 10s))
      << "the answer did not reach the page";
  EXPECT_TRUE(PumpUntil([&] { return section->pane()->ReadyState() == READYSTATE_COMPLETE; }, 10s));
  EXPECT_EQ(asking.terminations(), 0);
}

// ---------------------------------------------------------------------------------------------
// A window's first page asks something while the window is still hidden.

TEST_F(PagePolicyTest, AQuestionOfAHiddenWindowsFirstPageIsAnsweredAsDismissed) {
  SiteServer site(std::string(ORVANDO_FAULT_PAGES_DIR) + "/pregunta", ORVANDO_FAULT_PAGES_DIR);
  // A bound far beyond the limit below: only the answer can let the window show in time.
  Application& a = MakeApp(site.root(), 120s);
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  const PageWindow& calendar = PageWindows().front();
  ReturnsWithin(20s, calendar.caption, [&] { (main->*(calendar.open))(); });
  auto* form = Window<PageForm>(calendar.slot);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->get_visible());
  EXPECT_TRUE(
      PumpUntil([&] { return site.RequestCount("/_fixtures/informe/confirmar-false") == 1; }, 5s))
      << "the question was not answered as dismissed";
  EXPECT_TRUE(PumpUntil([&] { return Title(form->pane()) == "Calendario que pregunta"; }, 5s))
      << "the window shows " << form->pane()->Uri() << ", titled " << Title(form->pane());
  EXPECT_EQ(dialogs_shown, 0) << "a question showed for a window not on the screen";
}

TEST_F(PagePolicyTest, CredentialsAskedForByAHiddenWindowsFirstPageEndWithTheSitesPage) {
  const PageWindow& window = PageWindows()[2];
  server->FailWith(std::string(window.start_path), 401);
  Application& a = MakeApp("", 120s);
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  ReturnsWithin(20s, window.caption, [&] { (main->*(window.open))(); });
  auto* form = Window<PageForm>(window.slot);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->get_visible());
  ExpectSight(form->pane(), server->root() + std::string(window.start_path), Sight::kServerError,
              401);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
