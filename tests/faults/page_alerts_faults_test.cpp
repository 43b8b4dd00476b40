// A page's alerts and prompts, inside the test process: prompts answered by the person, an
// alert in one window while another window's page runs, floods of alerts, an endless loop of
// them and a message of megabytes; the suite's own server is the witness of what the pages got.
#include <gtk/gtk.h>

#include <chrono>
#include <iostream>

#include "page_dialogs.h"
#include "page_policy_fixture.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Prompts answered by the person, and alerts beside other windows' pages.

// A prompt answered by the person, with a click on one of the dialog's buttons.
struct PromptCase {
  const char* name;
  int response;
  const char* typed;     // what the person leaves in the entry
  const char* reported;  // what the page then tells the site
};

void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

// The text entry inside a dialog, if it has one.
GtkEntry* FindEntry(GtkWidget* widget) {
  if (GTK_IS_ENTRY(widget)) return GTK_ENTRY(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkEntry* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
    found = FindEntry(GTK_WIDGET(c->data));
  }
  g_list_free(children);
  return found;
}

class PromptAnswered : public PagePolicyTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptAnswered, ThePageGetsWhatThePersonAnswered) {
  const PromptCase& c = GetParam();
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "preguntar-texto.html",
                [&] { LoadInPane(main.pane(), Page("preguntar-texto.html")); });
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "no question showed";
  Gtk::Window& dialog = *PageDialogs().front();
  auto* entry = FindEntry(GTK_WIDGET(dialog.gobj()));
  ASSERT_NE(entry, nullptr) << "the dialog has no entry";
  EXPECT_STREQ(gtk_entry_get_text(entry), "Ana") << "the page's own text is not offered";
  gtk_entry_set_text(entry, c.typed);
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.gobj()), c.response);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(button); }, 5s));
  PumpFor(300ms);
  Click(*Glib::wrap(button));
  EXPECT_TRUE(PumpUntil([&] { return Reported(c.reported) == 1; }, 10s))
      << "the page did not get " << c.reported;
  EXPECT_TRUE(PageDialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PromptAnswered,
    ::testing::Values(PromptCase{"Accepted", GTK_RESPONSE_OK, "Luis", "texto-Luis"},
                      PromptCase{"AcceptedAsOffered", GTK_RESPONSE_OK, "Ana", "texto-Ana"},
                      PromptCase{"Cancelled", GTK_RESPONSE_CANCEL, "Luis", "texto-ninguno"}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

TEST_F(PagePolicyTest, AnAlertInOneWindowLeavesAnotherWindowsPageRunningAndItsAnswerArrives) {
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows()[1]);
  ASSERT_NE(section, nullptr);
  ReturnsWithin(20s, "aviso.html", [&] { LoadInPane(main.pane(), Page("aviso.html")); });
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "the alert did not show";
  EXPECT_EQ(ButtonLabels(*PageDialogs().front()), std::vector<std::string>{"Aceptar"});
  const std::vector<pid_t> web = WebProcesses(getpid());

  ReturnsWithin(20s, "latido.html", [&] { LoadInPane(section->pane(), Page("latido.html")); });
  const int beats = Reported("latido");
  PumpFor(1500ms);
  EXPECT_EQ(PageDialogs().size(), 1u) << "the alert is no longer up";
  EXPECT_GE(Reported("latido"), beats + 3) << "the other window's page stopped while the alert "
                                              "was up";
  EXPECT_EQ(WebProcesses(getpid()), web) << "a web process was ended, and every page with it";
  EXPECT_EQ(Reported("aviso-visto"), 1) << "the page with the alert does not go on";

  // The other page's question, answered by a click on Aceptar, reaches that page.
  Gtk::Window* question = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (Gtk::Window* d : PageDialogs()) {
          if (d->get_transient_for() == section) question = d;
        }
        return question != nullptr;
      },
      10s))
      << "the other window's question did not show";
  Gtk::Widget* accept = AcceptButton(*question);
  ASSERT_NE(accept, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return accept->get_mapped(); }, 5s));
  PumpFor(300ms);
  Click(*accept);
  EXPECT_TRUE(PumpUntil([&] { return Reported("confirmar-true") == 1; }, 10s))
      << "the answer did not reach the page";
  EXPECT_EQ(Reported("confirmar-false"), 0);
}

TEST_F(PagePolicyTest, FiftyAlertsInARowShowAFewAndTheRestAreAnsweredSilently) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "cincuenta-avisos.html",
                [&] { LoadInPane(main.pane(), Page("cincuenta-avisos.html")); });
  EXPECT_TRUE(PumpUntil([&] { return Reported("fin-avisos") == 1; }, 15s))
      << "the page was held by its alerts";
  PumpFor(300ms);
  EXPECT_GE(dialogs_shown, 1);
  EXPECT_LE(dialogs_shown, kDialogsPerPage);
  EXPECT_LE(PageDialogs().size(), 1u);
  // The menu answers at once, and the page's last alert goes with the page.
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 10s));
  EXPECT_TRUE(PumpUntil([] { return PageDialogs().empty(); }, 5s));
}

// ---------------------------------------------------------------------------------------------
// Dialogs without end, and a message of megabytes.

// A command in the window whose page loops, and the page the window shows after it.
struct LoopCommandCase {
  const char* name;
  void (SectionWindow::*command)();
  bool start_page;  // the window's start page, or the looping page loaded again
};

void PrintTo(const LoopCommandCase& c, std::ostream* out) { *out << c.name; }

class EndlessAlertLoop : public PagePolicyTest,
                         public ::testing::WithParamInterface<LoopCommandCase> {};

TEST_P(EndlessAlertLoop, HoldsNoCommandAndItsWindowRecovers) {
  const LoopCommandCase& c = GetParam();
  Visualizer& main = StartedMain();
  const PageWindow& window = PageWindows()[1];
  SectionWindow* section = OpenSection(main, window);
  ASSERT_NE(section, nullptr);
  ReturnsWithin(20s, "avisos-sin-fin.html",
                [&] { LoadInPane(section->pane(), Page("avisos-sin-fin.html")); });
  ASSERT_TRUE(PumpUntil([&] { return Reported("avisos-sin-fin") == 1; }, 10s));
  PumpFor(1s);
  const auto log = [](const std::string& what, std::chrono::steady_clock::time_point since) {
    // For the log, not a check.
    std::cout << "[  LOOP     ] " << what << " returned after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - since)
                     .count()
              << " ms" << std::endl;
  };
  auto since = std::chrono::steady_clock::now();
  ReturnsWithin(15s, "Tv", [&] { main.mnuTv_Click(); });
  log("Tv in the other window", since);
  EXPECT_TRUE(Shows(main.pane(), kTv, 5s));
  since = std::chrono::steady_clock::now();
  ReturnsWithin(15s, c.name, [&] { (section->*(c.command))(); });
  log(std::string(c.name) + " in the looping window", since);
  if (c.start_page) {
    // Atrás does not wait for its page.
    const std::string start = server->root() + std::string(window.start_path);
    EXPECT_TRUE(PumpUntil(
        [&] {
          return Title(section->pane()) == SiteTitle(window.start_path) &&
                 section->pane()->ReadyState() == READYSTATE_COMPLETE;
        },
        10s));
    ExpectSight(section->pane(), start, Sight::kThePage);
  } else {
    EXPECT_TRUE(PumpUntil(
        [&] {
          return section->pane()->ReadyState() == READYSTATE_COMPLETE &&
                 Title(section->pane()) == "Avisos sin fin";
        },
        10s));
    EXPECT_TRUE(PumpUntil([&] { return Reported("avisos-sin-fin") == 2; }, 10s))
        << "the page was not loaded again";
  }
  EXPECT_LE(dialogs_shown, 2 * kDialogsPerPage);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EndlessAlertLoop,
    ::testing::Values(LoopCommandCase{"Inicio", &SectionWindow::mnuHome_Click, true},
                      LoopCommandCase{"Atras", &SectionWindow::mnuAtras_Click, true},
                      LoopCommandCase{"ActualizarWeb", &SectionWindow::mnuRefresh_Click, false}),
    [](const ::testing::TestParamInfo<LoopCommandCase>& info) {
      return std::string(info.param.name);
    });

// The text of the first label inside a widget.
std::string LabelText(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return "";
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  std::string found;
  for (GList* c = children; c != nullptr && found.empty(); c = c->next) {
    found = LabelText(GTK_WIDGET(c->data));
  }
  g_list_free(children);
  return found;
}

TEST_F(PagePolicyTest, AMessageOfMegabytesShowsCutInADialogThatFitsTheScreen) {
  Visualizer& main = StartedMain();
  // The longest the main loop went without running a short timer, for the log, not a check.
  auto last_tick = std::chrono::steady_clock::now();
  std::chrono::milliseconds longest_gap{0};
  sigc::connection ticker = Glib::signal_timeout().connect(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        longest_gap = std::max(
            longest_gap, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_tick));
        last_tick = now;
        return true;
      },
      10);
  struct Disconnect {
    sigc::connection& c;
    ~Disconnect() { c.disconnect(); }
  } disconnect{ticker};
  ReturnsWithin(20s, "aviso-largo.html",
                [&] { LoadInPane(main.pane(), Page("aviso-largo.html")); });
  last_tick = std::chrono::steady_clock::now();
  longest_gap = 0ms;
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 20s)) << "the alert did not show";
  PumpFor(500ms);
  ticker.disconnect();
  std::cout << "[  STALL    ] the main loop's longest pause while the alert came up: "
            << longest_gap.count() << " ms" << std::endl;
  Gtk::Window& dialog = *PageDialogs().front();
  const std::string text = LabelText(GTK_WIDGET(dialog.gobj()));
  EXPECT_EQ(text.rfind("palabra palabra", 0), 0u) << text.substr(0, 100);
  EXPECT_LE(g_utf8_strlen(text.c_str(), -1), static_cast<long>(kMessageChars + 1));
  EXPECT_TRUE(text.ends_with(kEllipsis)) << "no ellipsis tells that the message was cut";
  ASSERT_TRUE(PumpUntil([&] { return dialog.get_mapped(); }, 5s));
  PumpFor(300ms);
  const Geometry frame = FrameGeometry(XidOf(dialog));
  Glib::RefPtr<Gdk::Screen> screen = dialog.get_screen();
  EXPECT_GE(frame.x, 0);
  EXPECT_GE(frame.y, 0);
  EXPECT_LE(frame.x + frame.width, screen->get_width()) << frame;
  EXPECT_LE(frame.y + frame.height, screen->get_height()) << frame;
  // The page went on, and the menu answers.
  EXPECT_TRUE(PumpUntil([&] { return Reported("aviso-largo-visto") == 1; }, 5s));
  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 5s));
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
