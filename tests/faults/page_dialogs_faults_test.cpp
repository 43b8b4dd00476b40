// The dialogs a page raises against the person's use of the program, inside the test process:
// pages that ask in a loop while the person chooses a command, a question the person leaves
// for another window and comes back to, a page that raises alerts without end, and one that
// asks for files again and again on one click. The test server is the witness of what the
// page was answered.
#include <gtk/gtk.h>
#include <sys/times.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <set>

#include "page_dialogs.h"
#include "page_policy_fixture.h"
#include "xdo.h"

#ifndef ORVANDO_FAULT_PAGES_DIR
#error "ORVANDO_FAULT_PAGES_DIR names the folder of this suite's own pages"
#endif

namespace orvando::testing {
namespace {

constexpr const char* kNoticeTitle = "La página se ha cerrado";

// The processor time this process (the program, here) has used, in seconds.
double OwnCpuSeconds() {
  tms times_now{};
  times(&times_now);
  return static_cast<double>(times_now.tms_utime + times_now.tms_stime) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

class PageDialogsTest : public PagePolicyTest {};

// ---------------------------------------------------------------------------------------------
// Questions in a loop, and a command meanwhile.

struct LoopCase {
  const char* name;
  const char* page;
  // Where the page loops, and the command the person gives there: Radio by its keys in the
  // main window, or a click on Inicio in a section window, which then shows its start page.
  bool in_section;
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class QuestionLoop : public PageDialogsTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(QuestionLoop, TheCommandComesAtOnceAndTheLoopsLaterQuestionsAreDismissedUnseen) {
  const LoopCase& c = GetParam();
  Visualizer& main = StartedMain();
  const PageWindow& section_window = PageWindows().front();
  SectionWindow* section = OpenSection(main, section_window);
  ASSERT_NE(section, nullptr);
  WebKitPane* asking = c.in_section ? section->pane() : main.pane();
  ReturnsWithin(20s, c.page, [&] { LoadInPane(asking, Page(c.page)); });
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "no question showed";
  PumpFor(300ms);
  ASSERT_EQ(dialogs_shown, 1);
  ViewEvents ended(asking);

  // Nobody answers any question: the command alone must bring its page.
  if (c.in_section) {
    Click(*section->menu_bar().get_children().front());
  } else {
    KeyTo(XidOf(main), "alt+r");
  }
  const std::string page =
      server->root() + (c.in_section ? std::string(section_window.start_path) : kRadio);
  EXPECT_TRUE(PumpUntil(
      [&] { return asking->Uri() == page && asking->ReadyState() == READYSTATE_COMPLETE; }, 20s))
      << "the command's page did not come while the page asked; the pane shows " << asking->Uri()
      << ", " << PageDialogs().size() << " question(s) up";
  PumpFor(300ms);
  EXPECT_EQ(dialogs_shown, 1) << "questions showed after the command";
  EXPECT_TRUE(PageDialogs().empty());
  EXPECT_TRUE(PumpUntil([&] { return Reported("fin-preguntas-0") == 1; }, 5s))
      << "the page did not get every answer as dismissed";
  EXPECT_EQ(ended.terminations(), 0) << "the page's web process was ended for fifty questions";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QuestionLoop,
    ::testing::Values(LoopCase{"ConfirmLoopThenRadio", "preguntas-seguidas.html", false},
                      LoopCase{"PromptLoopThenRadio", "preguntas-seguidas.html?texto", false},
                      LoopCase{"ConfirmLoopThenInicioInASection", "preguntas-seguidas.html", true}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A question the person leaves and comes back to.

TEST_F(PageDialogsTest, AQuestionTakesTheKeyboardWhenItsWindowIsActivatedAgain) {
  Visualizer& main = StartedMain();
  SectionWindow* section = SectionAsking(main);
  ASSERT_NE(section, nullptr);
  Gtk::Window* question = PageDialogs().front();
  ASSERT_TRUE(PumpUntil([&] { return question->get_mapped(); }, 5s));
  PumpFor(300ms);

  // The person turns to the main window and uses its menu by keys: it answers.
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s)) << "the main window's menu did not answer";
  EXPECT_EQ(PageDialogs().size(), 1u) << "the other window's command took the question down";

  // And comes back to the asking window: its question has the keyboard, and Enter answers it.
  Activate(XidOf(*section));
  PumpFor(300ms);
  TypeKeys("Return");
  EXPECT_TRUE(PumpUntil([&] { return Reported("confirmar-true") == 1; }, 10s))
      << "Enter did not answer the question; the keyboard is on " << WindowName(ActiveWindow());
  EXPECT_EQ(Reported("confirmar-false"), 0);
  EXPECT_TRUE(PageDialogs().empty());
}

// ---------------------------------------------------------------------------------------------
// Alerts without end.

TEST_F(PageDialogsTest, AnEndlessAlertLoopIsEndedAsAStuckPageAndCostsTheProgramNoCore) {
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows()[1]);
  ASSERT_NE(section, nullptr);
  ViewEvents ended(section->pane());
  ReturnsWithin(20s, "avisos-sin-fin.html",
                [&] { LoadInPane(section->pane(), Page("avisos-sin-fin.html")); });
  ASSERT_TRUE(PumpUntil([&] { return Reported("avisos-sin-fin") == 1; }, 10s));
  // From just before the loop starts, for ten seconds.
  const double cpu_before = OwnCpuSeconds();
  const auto since = std::chrono::steady_clock::now();
  PumpFor(10s);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  const double share = (OwnCpuSeconds() - cpu_before) / seconds;
  std::cout << "[  FLOOD    ] the program used " << share * 100 << " % of a core over " << seconds
            << " s of the loop" << std::endl;
  EXPECT_GE(ended.terminations(), 1) << "the looping page's web process was not ended";
  EXPECT_EQ(Title(section->pane()), kNoticeTitle) << "the window does not show the notice";
  EXPECT_LE(share, 0.05) << "the loop kept the program busy";
  EXPECT_LE(dialogs_shown, kDialogsPerPage);
  // The other window, and the looping one's own commands, answer.
  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 5s));
  ReturnsWithin(20s, "Inicio", [&] { section->mnuHome_Click(); });
  ExpectSight(section->pane(), server->root() + std::string(PageWindows()[1].start_path),
              Sight::kThePage);
}

// ---------------------------------------------------------------------------------------------
// The file chooser.

TEST_F(PageDialogsTest, OneClickOpensOneFileChooserHoweverOftenThePageAsks) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "archivos-seguidos.html",
                [&] { LoadInPane(main.pane(), Page("archivos-seguidos.html")); });
  // Every chooser that shows is counted and cancelled at once, which lets the page ask again.
  std::set<void*> seen;
  sigc::connection watch = Glib::signal_timeout().connect(
      [&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
          if (!window->get_visible() || !GTK_IS_FILE_CHOOSER_DIALOG(window->gobj())) continue;
          if (seen.insert(window->gobj()).second) {
            gtk_dialog_response(GTK_DIALOG(window->gobj()), GTK_RESPONSE_CANCEL);
          }
          break;
        }
        return true;
      },
      20);
  struct Disconnect {
    sigc::connection& c;
    ~Disconnect() { c.disconnect(); }
  } disconnect{watch};
  ClickElement(main.pane(), "#pedir");
  EXPECT_TRUE(PumpUntil([&] { return Reported("pide-archivo") == 4; }, 10s))
      << "the page did not ask four times";
  PumpFor(1s);
  EXPECT_EQ(seen.size(), 1u) << "one click opened " << seen.size() << " file choosers";
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
