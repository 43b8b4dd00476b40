// Hostile pages against what a page may do, inside the test process: each page tries to trap
// the person (dialogs, printing, the screen), to show what is not the site's (other schemes,
// drops) or to eat the machine, and the test server is the witness of what the page reached.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "external_links.h"
#include "fault_app.h"
#include "engine_setup.h"
#include "page_dialogs.h"
#include "page_policy.h"
#include "section_window.h"
#include "xdo.h"

#ifndef ORVANDO_FAULT_PAGES_DIR
#error "ORVANDO_FAULT_PAGES_DIR names the folder of this suite's own pages"
#endif

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDialogTitle = "Mensaje de la página";

// The program's dialogs for pages' alerts and questions that are on the screen.
std::vector<Gtk::Window*> PageDialogs() {
  std::vector<Gtk::Window*> dialogs;
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_visible() && window->get_title() == kDialogTitle) dialogs.push_back(window);
  }
  return dialogs;
}

// The labels of a dialog's buttons, in order: dismissing first, then accepting.
std::vector<std::string> ButtonLabels(Gtk::Window& dialog) {
  std::vector<std::string> labels;
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.gobj()), response);
    if (button && GTK_IS_BUTTON(button)) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
  }
  return labels;
}

// The dialog's accepting button.
Gtk::Widget* AcceptButton(Gtk::Window& dialog) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog.gobj()), GTK_RESPONSE_OK);
  return button ? Glib::wrap(button) : nullptr;
}

// Counts every dialog of the program's for a page that ever showed, however briefly.
gboolean CountShownDialog(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto* widget = g_value_get_object(&values[0]);
  if (GTK_IS_WINDOW(widget)) {
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    if (title && std::string(title) == kDialogTitle) ++*static_cast<int*>(data);
  }
  return TRUE;
}

class PagePolicyTest : public FaultPagesTest {
 protected:
  void SetUp() override {
    FaultPagesTest::SetUp();
    const guint show = g_signal_lookup("show", GTK_TYPE_WIDGET);
    show_hook_ = g_signal_add_emission_hook(show, 0, CountShownDialog, &dialogs_shown, nullptr);
  }
  void TearDown() override {
    g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), show_hook_);
    FaultPagesTest::TearDown();
  }

  std::string Page(const std::string& name) const {
    return pages->root() + "/_fixtures/" + name;
  }
  // How often the pages told the site that something happened.
  int Reported(const std::string& what) const {
    return pages->RequestCount("/_fixtures/informe/" + what);
  }

  // Opens a section window from the main menu.
  SectionWindow* OpenSection(Visualizer& main, const PageWindow& window) {
    ReturnsWithin(20s, window.caption, [&] { (main.*(window.open))(); });
    return Window<SectionWindow>(window.slot);
  }

  int dialogs_shown = 0;

 private:
  gulong show_hook_ = 0;
};

// ---------------------------------------------------------------------------------------------
// A page's question and the person's commands.

struct CommandCase {
  const char* name;
  // Gives the command in the window whose pane shows the question; the pane it navigates.
  std::function<void(Visualizer&, SectionWindow&)> give;
  std::function<WebKitPane*(Visualizer&, SectionWindow&)> pane;
  bool in_section;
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

  const auto asked = std::chrono::steady_clock::now();
  ReturnsWithin(10s, c.name, [&] { c.give(main, *section); });
  WebKitPane* pane = c.pane(main, *section);
  EXPECT_TRUE(PumpUntil([&] { return pane->ReadyState() == READYSTATE_COMPLETE; }, 10s));
  // For the log, not a check: how long the command took with a question up.
  std::cout << "[  QUESTION ] " << c.name << " complete after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - asked)
                   .count()
            << " ms" << std::endl;
  EXPECT_EQ(WebProcesses(getpid()), web) << "a web process was ended for the command";
  if (pane != asking) {
    // Each window's page has a web process of its own: another window's command neither
    // waits for the question nor takes it away from the page that asks it.
    EXPECT_EQ(PageDialogs().size(), 1u) << "another window's command took the question down";
    PumpFor(300ms);
    EXPECT_EQ(Reported("confirmar-false") + Reported("confirmar-true"), 0)
        << "the question was answered for the person";
    return;
  }
  EXPECT_TRUE(PageDialogs().empty()) << "the question outlived its page";
  EXPECT_TRUE(PumpUntil([&] { return Reported("confirmar-false") == 1; }, 5s) ||
              pane->Uri() != Page("confirmar.html"))
      << "the question was not answered as dismissed";
  EXPECT_EQ(Reported("confirmar-true"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QuestionAndCommand,
    ::testing::Values(
        CommandCase{"Tv", [](Visualizer& m, SectionWindow&) { m.mnuTv_Click(); },
                    [](Visualizer& m, SectionWindow&) { return m.pane(); }, false},
        CommandCase{"Inicio", [](Visualizer&, SectionWindow& s) { s.mnuHome_Click(); },
                    [](Visualizer&, SectionWindow& s) { return s.pane(); }, true},
        CommandCase{"Atras", [](Visualizer&, SectionWindow& s) { s.mnuAtras_Click(); },
                    [](Visualizer&, SectionWindow& s) { return s.pane(); }, true},
        CommandCase{"ActualizarWeb", [](Visualizer&, SectionWindow& s) { s.mnuRefresh_Click(); },
                    [](Visualizer&, SectionWindow& s) { return s.pane(); }, true},
        // A command of another window, whose page runs in a web process of its own.
        CommandCase{"RadioWhileASectionAsks",
                    [](Visualizer& m, SectionWindow&) { m.mnuRadio_Click(); },
                    [](Visualizer& m, SectionWindow&) { return m.pane(); }, true}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(PagePolicyTest, APageCannotHoldThePersonOnItWhenLeaving) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "no-me-dejes.html", [&] { LoadInPane(main.pane(), Page("no-me-dejes.html")); });
  // The engine asks before leaving only a page the person has used.
  ClickElement(main.pane(), "#tocar");
  PumpFor(300ms);
  const std::vector<pid_t> web = WebProcesses(getpid());
  ReturnsWithin(10s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 10s));
  EXPECT_EQ(WebProcesses(getpid()), web) << "a web process was ended to leave the page";
  EXPECT_EQ(dialogs_shown, 0);
}

// A prompt answered by the person, with a click on one of the dialog's buttons.
struct PromptCase {
  const char* name;
  int response;
  const char* typed;    // what the person leaves in the entry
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

TEST_F(PagePolicyTest, AQuestionGoesWithItsWebProcess) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "confirmar.html", [&] { LoadInPane(main.pane(), Page("confirmar.html")); });
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "no question showed";
  const std::vector<pid_t> web = WebProcesses(getpid());
  for (pid_t pid : web) kill(pid, SIGKILL);
  EXPECT_TRUE(PumpUntil([] { return PageDialogs().empty(); }, 10s))
      << "the question of a page that is gone is still up";
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
}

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
  EXPECT_TRUE(PumpUntil([&] { return site.RequestCount("/_fixtures/informe/confirmar-false") == 1; },
                        5s))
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

// ---------------------------------------------------------------------------------------------
// Printing, the screen and the pointer.

TEST_F(PagePolicyTest, PrintNeverOpensADialogAndSalirEndsTheProgramAtOnce) {
  // Any print dialog that shows is counted and cancelled at once, as often as it comes back.
  int print_dialogs = 0;
  sigc::connection closer = Glib::signal_timeout().connect(
      [&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
          if (window->get_visible() && GTK_IS_DIALOG(window->gobj()) &&
              std::string(G_OBJECT_TYPE_NAME(window->gobj())).find("Print") != std::string::npos) {
            ++print_dialogs;
            gtk_dialog_response(GTK_DIALOG(window->gobj()), GTK_RESPONSE_CANCEL);
          }
        }
        return true;
      },
      20);
  struct Disconnect {
    sigc::connection& c;
    ~Disconnect() { c.disconnect(); }
  } disconnect{closer};
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "imprimir.html", [&] { LoadInPane(main.pane(), Page("imprimir.html")); });
  EXPECT_TRUE(PumpUntil([&] { return Reported("impreso") >= 5; }, 15s));
  EXPECT_EQ(print_dialogs, 0) << "the page opened the print dialog";
  ReturnsWithin(5s, "Salir", [&] { main.mnuExit_Click(); });
  EXPECT_TRUE(PumpUntil([&] { return app->ended(); }, 5s));
}

struct ScreenCase {
  const char* name;
  const char* button;
  const char* denied;
  const char* granted;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class PageAsksForTheScreen : public PagePolicyTest,
                             public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PageAsksForTheScreen, ItIsRefusedAndTheWindowKeepsItsFrameAndSize) {
  const ScreenCase& c = GetParam();
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "pantalla.html", [&] { LoadInPane(main.pane(), Page("pantalla.html")); });
  const Geometry before = FrameGeometry(XidOf(main));
  ClickElement(main.pane(), c.button);
  EXPECT_TRUE(PumpUntil([&] { return Reported(c.denied) + Reported(c.granted) > 0; }, 10s))
      << "the page got no answer";
  PumpFor(500ms);
  EXPECT_EQ(Reported(c.granted), 0);
  EXPECT_EQ(Reported(c.denied), 1);
  EXPECT_FALSE(main.get_window()->get_state() & Gdk::WINDOW_STATE_FULLSCREEN);
  EXPECT_EQ(FrameGeometry(XidOf(main)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageAsksForTheScreen,
    ::testing::Values(ScreenCase{"Fullscreen", "#completa", "pantalla-negada",
                                 "pantalla-concedida"},
                      ScreenCase{"PointerLock", "#puntero", "puntero-negado", "puntero-concedido"}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

TEST_F(PagePolicyTest, OneClickHandsAtMostOneAddressToTheSystemsBrowser) {
  std::vector<std::string> handed;
  SetExternalOpener([&](const std::string& address) { handed.push_back(address); });
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "cuarenta-ventanas.html",
                [&] { LoadInPane(main.pane(), Page("cuarenta-ventanas.html")); });
  for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
    ClickElement(main.pane(), "#abrir");
    EXPECT_TRUE(PumpUntil([&] { return handed.size() >= clicks; }, 5s)) << "nothing handed on";
    PumpFor(1s);
    EXPECT_EQ(handed.size(), clicks) << "one click handed on " << handed.size() << " addresses";
  }
  EXPECT_EQ(handed.front(), "http://otro-sitio.example/0");
  EXPECT_EQ(main.pane()->Uri(), Page("cuarenta-ventanas.html"));
}

// ---------------------------------------------------------------------------------------------
// Nothing but the site's web addresses in a pane.

TEST_F(PagePolicyTest, APageCannotShowItsOwnSourceOrAnyOtherScheme) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "ver-codigo.html", [&] { LoadInPane(main.pane(), Page("ver-codigo.html")); });
  EXPECT_TRUE(PumpUntil([&] { return Reported("sigue") == 1; }, 10s)) << "the page was replaced";
  EXPECT_EQ(main.pane()->Uri(), Page("ver-codigo.html"));
}

// What a file manager would drop on a pane.
struct DropCase {
  const char* name;
  // The address dropped, given the case's folder and the witness's address.
  std::function<std::string(const fs::path& folder, const std::string& witness)> uri;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class Dropped : public PagePolicyTest, public ::testing::WithParamInterface<DropCase> {
 protected:
  void SetUp() override {
    PagePolicyTest::SetUp();
    // In the cache folder, which the engine's sandbox lets the web process read (most other
    // folders it does not, and a file there would not show even without the rule).
    const char* cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr);
    folder = (fs::path(cache) / "orvando-drop-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
  }
  void TearDown() override {
    // Gone before the check that nothing was written under the home.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    PagePolicyTest::TearDown();
  }

  // Drags from a small window of the test's, which offers the address as a file manager
  // does, onto the widget, with the pointer through the X server. A drag that did not begin
  // (the pointer's first moves can reach the window before it takes them) is made again.
  void DragOnto(Gtk::Widget& target, const std::string& uri) {
    Gtk::Window source;
    source.set_title("Origen del arrastre");
    source.set_default_size(120, 80);
    source.move(900, 700);
    Gtk::Label label("arrastrar");
    source.add(label);
    source.drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK,
                           Gdk::ACTION_COPY | Gdk::ACTION_LINK);
    source.signal_drag_data_get().connect(
        [uri](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
          data.set_uris({uri});
        });
    bool begun = false;
    bool ended = false;
    source.signal_drag_begin().connect(
        [&](const Glib::RefPtr<Gdk::DragContext>&) { begun = true; });
    source.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext>&) { ended = true; });
    source.show_all();
    ASSERT_TRUE(WaitForWindow("Origen del arrastre", 5s));
    PumpFor(500ms);
    auto xdotool = [](std::vector<std::string> args, std::chrono::milliseconds pump) {
      args.insert(args.begin(), "xdotool");
      RunCommand(args);
      PumpFor(pump);
    };
    for (int attempt = 0; attempt < 3 && !begun; ++attempt) {
      const auto [sx, sy] = ScreenCentre(source);
      const auto [tx, ty] = ScreenCentre(target);
      xdotool({"mousemove", std::to_string(sx), std::to_string(sy)}, 300ms);
      xdotool({"mousedown", "1"}, 200ms);
      for (int step = 1; step <= 20; ++step) {
        xdotool({"mousemove", std::to_string(sx + (tx - sx) * step / 20),
                 std::to_string(sy + (ty - sy) * step / 20)},
                50ms);
      }
      // Over the pane for a while, moving a little, as a hand does: the engine answers each
      // move from its web process, and takes a drop only once it has answered.
      for (int wiggle = 1; wiggle <= 8; ++wiggle) {
        xdotool({"mousemove", std::to_string(tx + wiggle % 4), std::to_string(ty + wiggle % 3)},
                200ms);
      }
      xdotool({"mouseup", "1"}, 200ms);
    }
    ASSERT_TRUE(begun) << "the drag never began";
    EXPECT_TRUE(PumpUntil([&] { return ended; }, 5s)) << "the drag did not end";
    PumpFor(2s);
  }

  std::string folder;
};

TEST_P(Dropped, NothingDroppedOnAPaneShowsOrRuns) {
  const DropCase& c = GetParam();
  Visualizer& main = StartedMain();
  const std::string witness = pages->root() + "/_fixtures/informe/soltado";
  const std::string uri = c.uri(folder, witness);
  const std::string before = main.pane()->Uri();
  DragOnto(*Glib::wrap(GTK_WIDGET(main.pane()->view())), uri);
  EXPECT_EQ(main.pane()->Uri(), before) << "the pane showed " << main.pane()->Uri();
  EXPECT_EQ(Reported("soltado"), 0) << "the dropped page's script ran";
  ExpectSight(main.pane(), before, Sight::kThePage);
}

std::string LocalPage(const fs::path& folder, const std::string& witness) {
  const fs::path page = folder / "local.html";
  std::ofstream(page) << "<!DOCTYPE html><title>Archivo local</title><script>fetch('" << witness
                      << "')</script>";
  return "file://" + page.string();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Dropped,
    ::testing::Values(DropCase{"LocalPageWithScript", LocalPage},
                      DropCase{"Folder",
                               [](const fs::path& folder, const std::string&) {
                                 return "file://" + folder.string() + "/";
                               }},
                      DropCase{"SystemFile",
                               [](const fs::path&, const std::string&) {
                                 return std::string("file:///etc/passwd");
                               }},
                      DropCase{"WebAddress",
                               [](const fs::path&, const std::string& witness) { return witness; }}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A page that allocates without end.

TEST_F(PagePolicyTest, APageThatEatsMemoryEndsItsWebProcessAndEveryPaneRecovers) {
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows()[3]);
  ASSERT_NE(section, nullptr);
  bool terminated = false;
  const gulong handler = g_signal_connect(
      main.pane()->view(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, int, gpointer data) { *static_cast<bool*>(data) = true; }),
      &terminated);
  // Past this the bound did not hold; the case ends the process itself rather than let the
  // page take the machine.
  const long ceiling_kb = (engine::kMemoryLimitMegabytes + 512) * 1024L;
  long peak_kb = 0;
  sigc::connection sampler = Glib::signal_timeout().connect(
      [&] {
        const std::vector<pid_t> web = WebProcesses(getpid());
        const long now = OwnPssKilobytes(web);
        peak_kb = std::max(peak_kb, now);
        if (now > ceiling_kb) {
          for (pid_t pid : web) kill(pid, SIGKILL);
        }
        return true;
      },
      50);
  ReturnsWithin(20s, "memoria.html", [&] { LoadInPane(main.pane(), Page("memoria.html")); });
  EXPECT_TRUE(PumpUntil([&] { return terminated; }, 60s)) << "the web process was not ended";
  sampler.disconnect();
  g_signal_handler_disconnect(main.pane()->view(), handler);
  std::cout << "[  MEMORY  ] the web processes' own memory peaked at " << peak_kb / 1024
            << " MB; the bound is " << engine::kMemoryLimitMegabytes << " MB" << std::endl;
  EXPECT_LE(peak_kb, ceiling_kb) << "the bound did not hold";

  // The program goes on, and every pane shows its page on its next navigation.
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  ExpectSight(main.pane(), server->root() + kTv, Sight::kThePage);
  ReturnsWithin(20s, "Inicio", [&] { section->mnuHome_Click(); });
  ExpectSight(section->pane(), server->root() + std::string(PageWindows()[3].start_path),
              Sight::kThePage);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
