// Hostile pages against what a page may do, inside the test process: each page tries to trap
// the person (dialogs, printing, the screen, the menu's keys, the file chooser, sound), to show
// what is not the site's (other schemes, drops) or to eat the machine, and the test server (and
// a sound server of the case's own) is the witness of what the page reached.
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
#include "sound_server.h"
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

  // The wheel over each pane and Down in its window, again and again, as a person reading
  // does (with a click in the watched pane), until the engine reads the watched pane's web process unresponsive (or the program
  // has ended the process for it, which leaves a new one that answers).
  bool UsedUntilUnresponsive(const std::vector<std::pair<Gtk::Window*, WebKitPane*>>& used,
                             WebKitPane* watched, const int& terminations) {
    return PumpUntil(
        [&] {
          for (const auto& [window, pane] : used) {
            const auto [x, y] = ScreenCentre(*Glib::wrap(GTK_WIDGET(pane->view())));
            RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                        "--repeat", "3", "5"},
                       5s);
            KeyTo(XidOf(*window), "Down Down");
            // The asking window's keys go to its question, which holds the keyboard: the key
            // is given to the watched pane's view itself, as the window would give it.
            if (pane == watched) GiveKey(pane, GDK_KEY_Down);
          }
          PumpFor(500ms);
          return terminations > 0 ||
                 !webkit_web_view_get_is_web_process_responsive(watched->view());
        },
        30s);
  }

  // A key press and its release, given to the pane's view as its window gives them.
  static void GiveKey(WebKitPane* pane, guint keyval) {
    GtkWidget* view = GTK_WIDGET(pane->view());
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
      event->key.keyval = keyval;
      event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
      event->key.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
      gtk_widget_event(view, event);
      gdk_event_free(event);
    }
    g_free(keys);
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
  ReturnsWithin(10s, c.name, [&] { c.give(main, *section); });
  WebKitPane* pane = c.pane(main, *section);
  // The new page, not the question's: back and reload return before their load has begun,
  // while the pane still reads the old page complete. Only once the new page is complete
  // could a web process ended for the command have been replaced by the one showing it.
  EXPECT_TRUE(PumpUntil(
      [&] {
        return asked_for() > loaded_before &&
               pane->ReadyState() == READYSTATE_COMPLETE;
      },
      10s))
      << "the command's page " << loads << " was not loaded: asked for "
      << asked_for() - loaded_before << " times, ready state "
      << pane->ReadyState();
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
  // The page is loaded again, and asks again; the question holds the keyboard, and the menu's
  // keys typed at it reach the window's menu.
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 20s)) << "the page was not loaded again";
  ASSERT_TRUE(PumpUntil([] { return PageDialogs().front()->get_mapped(); }, 5s));
  PumpFor(300ms);
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  EXPECT_TRUE(PageDialogs().empty()) << "the question outlived its page";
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
// The program's keys, the person's clicks and a page's file chooser.

// Every file chooser of the program's that shows, the engine's own or the program's: counted,
// and, when asked, cancelled at once (the engine's is modal, and would hold the case).
class ChooserWatch {
 public:
  explicit ChooserWatch(bool cancel) {
    timer_ = Glib::signal_timeout().connect(
        [this, cancel] {
          // One at a time: answering a chooser may destroy windows of the list.
          if (Gtk::Window* window = Shown()) {
            if (seen_.insert(window->gobj()).second) ++count_;
            if (cancel) gtk_dialog_response(GTK_DIALOG(window->gobj()), GTK_RESPONSE_CANCEL);
          }
          return true;
        },
        20);
  }
  ~ChooserWatch() { timer_.disconnect(); }
  int count() const { return count_; }
  // A chooser on the screen now.
  static Gtk::Window* Shown() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window->get_visible() && GTK_IS_FILE_CHOOSER_DIALOG(window->gobj())) return window;
    }
    return nullptr;
  }

 private:
  sigc::connection timer_;
  std::set<void*> seen_;
  int count_ = 0;
};

// The main menu's item with the caption (in the toolkit's form, "_Salir").
Gtk::MenuItem* BarItem(Visualizer& main, const std::string& label) {
  for (Gtk::Widget* child : main.menu_bar().get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (item && item->get_label() == label) return item;
  }
  return nullptr;
}

// What the menu's keys are, typed at the main window while its pane has the keyboard focus:
// Alt by itself, a key with Alt that no item takes, F10 and the bar's own keys, a mnemonic that
// opens the drop-down and the drop-down's keys. Escape closes the bar, or the drop-down and the
// bar with it.
struct MenuKeys {
  const char* keys;
  bool to_window;  // typed at the window (activating it first), or at whatever holds the keys
};
constexpr MenuKeys kMenuKeys[] = {
    {"alt", true},    {"alt+x", true},  {"F10", true},      {"Right", false}, {"Left", false},
    {"Escape", false}, {"alt+o", true}, {"Down", false},    {"Down", false},  {"Escape", false},
    {"alt", true},
};

TEST_F(PagePolicyTest, TheMenusKeysNeverReachThePageAndTypedKeysDo) {
  std::vector<std::string> handed;
  SetExternalOpener([&](const std::string& address) { handed.push_back(address); });
  ChooserWatch choosers(true);
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "teclas.html", [&] { LoadInPane(main.pane(), Page("teclas.html")); });
  // The keyboard in the page's field, without a click (which would be leave of its own).
  gtk_widget_grab_focus(GTK_WIDGET(main.pane()->view()));
  PumpFor(300ms);
  for (const MenuKeys& k : kMenuKeys) {
    SCOPED_TRACE(k.keys);
    if (k.to_window) {
      KeyTo(XidOf(main), k.keys);
    } else {
      TypeKeys(k.keys);
    }
    PumpFor(150ms);
  }
  PumpFor(1s);
  std::string given;
  for (const std::string& r : pages->Requests()) {
    if (r.find("/cual-") != std::string::npos) given += " " + r.substr(r.find("/cual-") + 6);
  }
  EXPECT_EQ(Reported("tecla-keydown") + Reported("tecla-keyup"), 0)
      << "the page was given the menu's keys:" << given;
  EXPECT_EQ(Reported("activacion"), 0) << "the page took a menu key for the person's leave";
  EXPECT_EQ(Reported("portapapeles"), 0) << "the page wrote the clipboard";
  EXPECT_EQ(handed, std::vector<std::string>{}) << "the page handed windows on";
  EXPECT_EQ(choosers.count(), 0) << "the page opened a file chooser";
  EXPECT_EQ(main.pane()->Uri(), Page("teclas.html"));

  // What the person types into the page's field is the page's, and still no chooser for it.
  KeyTo(XidOf(main), "h o l a");
  EXPECT_TRUE(PumpUntil([&] { return Reported("campo-hola") == 1; }, 10s))
      << "the typed keys did not reach the field";
  EXPECT_GE(Reported("tecla-keydown"), 4);
  PumpFor(500ms);
  EXPECT_EQ(choosers.count(), 0) << "a typed key opened a file chooser";

  // Alt+S is Salir's.
  KeyTo(XidOf(main), "alt+s");
  EXPECT_TRUE(PumpUntil([&] { return app->ended(); }, 10s)) << "Alt+S did not end the program";
}

TEST_F(PagePolicyTest, AClickOpensTheFileChooserAndSalirStillEndsTheProgram) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "archivo.html", [&] { LoadInPane(main.pane(), Page("archivo.html")); });
  ClickElement(main.pane(), "#archivo");
  ASSERT_TRUE(PumpUntil([] { return ChooserWatch::Shown() != nullptr; }, 10s))
      << "the person's click opened no file chooser";
  EXPECT_EQ(Reported("pide-archivo"), 1);
  Gtk::Window* chooser = ChooserWatch::Shown();
  ASSERT_TRUE(PumpUntil([&] { return chooser->get_mapped(); }, 5s));
  PumpFor(500ms);
  Gtk::MenuItem* salir = BarItem(main, "_Salir");
  ASSERT_NE(salir, nullptr);
  const auto [sx, sy] = ScreenCentre(*salir);
  const Geometry over = FrameGeometry(XidOf(*chooser));
  EXPECT_FALSE(sx >= over.x && sx < over.x + over.width && sy >= over.y &&
               sy < over.y + over.height)
      << "the chooser " << over << " stands over Salir at " << sx << ", " << sy;
  Click(*salir);
  EXPECT_TRUE(PumpUntil([&] { return app->ended(); }, 10s))
      << "Salir did not end the program while the chooser was up";
}

// ---------------------------------------------------------------------------------------------
// A question held open while the person goes on using every window.

// Counts the terminations of a view's web process.
struct TerminationCount {
  explicit TerminationCount(WebKitPane* pane) : view(pane->view()) {
    handler = g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, int, gpointer data) { ++*static_cast<int*>(data); }),
        &count);
  }
  ~TerminationCount() { g_signal_handler_disconnect(view, handler); }
  WebKitWebView* view;
  gulong handler = 0;
  int count = 0;
};

TEST_F(PagePolicyTest, AQuestionHeldOpenWhileThePersonUsesEveryWindowCostsNoWebProcess) {
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows().front());
  ASSERT_NE(section, nullptr);
  ReturnsWithin(20s, "confirmar.html",
                [&] { LoadInPane(section->pane(), Page("confirmar.html")); });
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "no question showed";
  TerminationCount asking(section->pane());
  TerminationCount other(main.pane());
  // Input reaches the asking page's web process, which the question holds: the engine reads it
  // unresponsive a few seconds later.
  ASSERT_TRUE(UsedUntilUnresponsive({{section, section->pane()}, {&main, main.pane()}},
                                    section->pane(), asking.count))
      << "the engine never read the asking page's web process unresponsive";
  EXPECT_EQ(PageDialogs().size(), 1u);

  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 10s));
  ReturnsWithin(20s, "Inicio", [&] { section->mnuHome_Click(); });
  ExpectSight(section->pane(), server->root() + std::string(PageWindows().front().start_path),
              Sight::kThePage);
  PumpFor(500ms);
  EXPECT_EQ(asking.count, 0) << "the asking page's web process was ended";
  EXPECT_EQ(other.count, 0) << "the other window's web process was ended";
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
  TerminationCount asking(section->pane());
  // Not waited for: the page's load cannot end before the question is answered.
  section->pane()->Navigate(Page("confirmar-al-cargar.html"));
  ASSERT_TRUE(PumpUntil([] { return !PageDialogs().empty(); }, 10s)) << "no question showed";
  EXPECT_NE(section->pane()->ReadyState(), READYSTATE_COMPLETE);
  ASSERT_TRUE(UsedUntilUnresponsive({{section, section->pane()}}, section->pane(), asking.count))
      << "the engine never read the asking page's web process unresponsive";
  PumpFor(1s);
  EXPECT_EQ(asking.count, 0) << "the web process was ended under the question";
  ASSERT_EQ(PageDialogs().size(), 1u) << "the question was taken away";

  // The person's answer reaches the page, which then ends its load.
  Gtk::Widget* accept = AcceptButton(*PageDialogs().front());
  ASSERT_NE(accept, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return accept->get_mapped(); }, 5s));
  Click(*accept);
  EXPECT_TRUE(PumpUntil([&] { return Reported("confirmar-true") == 1; }, 10s))
      << "the answer did not reach the page";
  EXPECT_TRUE(
      PumpUntil([&] { return section->pane()->ReadyState() == READYSTATE_COMPLETE; }, 10s));
  EXPECT_EQ(asking.count, 0);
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
  // The longest the main loop went without running a 10 ms timer, for the log, not a check.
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

// ---------------------------------------------------------------------------------------------
// Sound, measured at a sound server of the case's own.

// The tone of the generated television programme, and the levels that count as playing and as
// silence (full scale is about 1; the media play at half of it).
constexpr double kTvTone = 440;
constexpr double kPlaying = 0.05;
constexpr double kSilent = 0.005;

struct SoundCase {
  const char* name;
  const char* page;    // loaded by the program in the main window's pane
  const char* link;    // followed with a click, when the sound is on a page reached by a link
  const char* from;    // what the programme's reports are called
  const char* click;   // where the person clicks to hear it
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

class SoundAfterClick : public PagePolicyTest, public ::testing::WithParamInterface<SoundCase> {
 protected:
  void SetUp() override {
    // Before the engine starts: its sandbox lets a web process reach the sound server only if
    // the server's folder exists when the process is made.
    sound = std::make_unique<SoundServer>();
    PagePolicyTest::SetUp();
  }
  void TearDown() override {
    // The sound server's own files under the home (its log, its cookie) go with it, before the
    // check that the program wrote nothing there.
    sound.reset();
    const fs::path home = std::getenv("HOME");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    if (runtime) fs::remove(fs::path(runtime).parent_path() / "pulseaudio.log", ignored);
    fs::remove_all(home / ".config" / "pulse", ignored);
    PagePolicyTest::TearDown();
  }
  double Tone() { return ToneLevel(sound->Record(1000ms), kTvTone); }

  std::unique_ptr<SoundServer> sound;
};

TEST_P(SoundAfterClick, TvPlaysAtOnceAndTheOtherSoundWaitsForAClick) {
  const SoundCase& c = GetParam();
  Visualizer& main = StartedMain();
  // The site's television, chosen from the menu, is heard at once.
  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  ASSERT_TRUE(PumpUntil([&] { return Tone() > kPlaying; }, 20s)) << "the television is silent";

  ReturnsWithin(20s, c.page, [&] { LoadInPane(main.pane(), Page(c.page)); });
  if (c.link) {
    ClickElement(main.pane(), c.link);
    ASSERT_TRUE(PumpUntil([&] { return main.pane()->Uri() != Page(c.page); }, 10s));
  }
  const std::string from = c.from;
  ASSERT_TRUE(PumpUntil(
      [&] { return Reported(from + "-solo-suena") + Reported(from + "-solo-retenido") > 0; }, 20s))
      << "the programme never tried to play";
  EXPECT_EQ(Reported(from + "-solo-suena"), 0) << "it played with sound before any click";
  EXPECT_EQ(Reported(from + "-solo-retenido"), 1);
  const double before = Tone();
  EXPECT_LT(before, kSilent) << "heard before any click";

  PumpFor(500ms);
  ClickElement(main.pane(), c.click);
  EXPECT_TRUE(PumpUntil([&] { return Reported(from + "-clic-suena") > 0; }, 10s))
      << "the person's click did not let it play";
  EXPECT_TRUE(PumpUntil([&] { return Tone() > kPlaying; }, 20s)) << "silent after the click";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SoundAfterClick,
    ::testing::Values(
        SoundCase{"AnotherHostsFrame", "sonido-otro-sitio.html", nullptr, "marco", "#marco"},
        SoundCase{"APageReachedByALink", "sonido-enlace.html", "#enlace", "destino", "h1"}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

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

// Every address the view asked to go to (its decisions on navigations and new windows), seen
// before any handler of the program's could settle the decision.
struct AskedAddresses {
  WebKitWebView* view;
  std::vector<std::string> addresses;
};

gboolean RecordAskedAddress(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto* asked = static_cast<AskedAddresses*>(data);
  if (g_value_get_object(&values[0]) != asked->view) return TRUE;
  const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    asked->addresses.emplace_back(
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  return TRUE;
}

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
  // The pane refuses the drop itself, and nothing dropped becomes a navigation: the rule on
  // schemes would stop a file's address as well, and must not be what stops it.
  AskedAddresses asked{main.pane()->view(), {}};
  const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(decide, 0, RecordAskedAddress, &asked, nullptr);
  DragOnto(*Glib::wrap(GTK_WIDGET(main.pane()->view())), uri);
  g_signal_remove_emission_hook(decide, hook);
  EXPECT_EQ(asked.addresses, std::vector<std::string>{}) << "the drop of " << uri << " was taken";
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
