// What a person meets when a window's page cannot be had, on the real engine inside the test
// process: the program's own Spanish page, laid out in the part of the pane its window shows,
// and a window that heals by itself once the site answers again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "engine_processes.h"
#include "fault_app.h"
#include "own_pages.h"
#include "recovery.h"
#include "section_window.h"

namespace orvando::testing {
namespace {

// A server on a loopback port that accepts every connection, reads the request, keeps the
// connection for a while and closes it without a word of answer: a site restarting behind its
// front. Stopped, it frees its port for a real server.
class SilentServer {
 public:
  explicit SilentServer(std::chrono::milliseconds hold = 0ms) : hold_(hold) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the silent server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SilentServer() { Stop(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }
  // How many requests for the path came, of those whose request line arrived.
  int RequestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(paths_.begin(), paths_.end(), path));
  }

  void Stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    close(listener_);
  }

 private:
  void Serve() {
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> open;
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 20) > 0) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
          ++accepted_;
          open.emplace_back(connection, std::chrono::steady_clock::now() + hold_);
        }
      }
      std::erase_if(open, [this](const auto& c) {
        if (std::chrono::steady_clock::now() < c.second) return false;
        pollfd readable{c.first, POLLIN, 0};
        char request[4096];
        if (poll(&readable, 1, 500) > 0) {
          const ssize_t got = recv(c.first, request, sizeof request - 1, MSG_DONTWAIT);
          if (got > 0) {
            const std::string line(request, static_cast<std::size_t>(got));
            const auto from = line.find(' ');
            const auto to = line.find_first_of(" ?", from + 1);
            if (from != std::string::npos && to != std::string::npos) {
              std::lock_guard lock(mutex_);
              paths_.push_back(line.substr(from + 1, to - from - 1));
            }
          }
        }
        close(c.first);
        return true;
      });
    }
    for (const auto& c : open) close(c.first);
  }

  std::chrono::milliseconds hold_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

// What the document in the pane says, and where its text column lies against the part of the
// pane that the window shows.
struct OwnPageReading {
  std::string text;
  double left = 0;
  double right = 0;
  bool overflows = true;
};

std::optional<OwnPageReading> ReadOwnPage(WebKitPane* pane) {
  const std::optional<std::string> answer =
      ScriptResult(pane,
                   "(function(){var a=document.getElementById('aviso'); if(!a) return '';"
                   "var r=a.getBoundingClientRect(); return r.left+'|'+r.right+'|'+"
                   "(a.scrollWidth>a.clientWidth?1:0)+'|'+document.body.innerText;})()");
  if (!answer) return std::nullopt;
  const std::string& value = *answer;
  OwnPageReading reading;
  std::size_t first = value.find('|');
  std::size_t second = value.find('|', first + 1);
  std::size_t third = value.find('|', second + 1);
  if (first == std::string::npos || second == std::string::npos || third == std::string::npos) {
    return std::nullopt;
  }
  reading.left = std::stod(value.substr(0, first));
  reading.right = std::stod(value.substr(first + 1, second - first - 1));
  reading.overflows = value.substr(second + 1, third - second - 1) == "1";
  reading.text = value.substr(third + 1);
  return reading;
}

// Waits for the program's own page of that kind, then checks that it speaks Spanish with the
// contains text, and that its text column lies inside the part of the pane its window shows.
void ExpectOwnPage(WebKitPane* pane, OwnPageKind kind, const std::string& contains,
                   std::chrono::milliseconds timeout = 15s) {
  ASSERT_NE(pane, nullptr);
  const std::string title = OwnPageTitle(kind);
  ASSERT_TRUE(PumpUntil([&] { return Title(pane) == title; }, timeout))
      << "the pane shows «" << Title(pane) << "», not «" << title << "»";
  // The layout shows the pane from its own left edge: the view's offset in it is negative
  // where the pane overhangs the window on the left. A window that has just shown lays the
  // page out again for its size.
  GtkWidget* view = GTK_WIDGET(pane->view());
  double shown_from = 0;
  double shown_to = 0;
  std::optional<OwnPageReading> reading;
  auto fits = [&] {
    GtkAllocation at;
    gtk_widget_get_allocation(view, &at);
    const int host_width = gtk_widget_get_allocated_width(gtk_widget_get_parent(view));
    shown_from = std::max(0, -at.x);
    shown_to = std::min(at.width, host_width - at.x);
    reading = ReadOwnPage(pane);
    return reading && reading->left >= shown_from - 0.5 && reading->right <= shown_to + 0.5;
  };
  PumpUntil(fits, 5s);
  ASSERT_TRUE(reading.has_value()) << "the page's text column cannot be read";
  EXPECT_NE(reading->text.find(contains), std::string::npos) << reading->text;
  for (const char* english : {"Error", "error", "Could not", "WebKit", "Frame load", "Connection",
                              "resolving", "internal"}) {
    EXPECT_EQ(reading->text.find(english), std::string::npos)
        << "engine text «" << english << "» in: " << reading->text;
  }
  EXPECT_GE(reading->left, shown_from - 0.5) << "the text starts left of the window's edge";
  EXPECT_LE(reading->right, shown_to + 0.5)
      << "the text column ends at " << reading->right << " px of the pane; the window shows up "
      << "to " << shown_to;
  EXPECT_FALSE(reading->overflows) << "a line of the page is wider than its column";
}

class FailurePages : public FaultAppTest {
 protected:
  // Opens the section window by its menu command and gives it.
  SectionWindow* OpenSection(Visualizer& main, const PageWindow& window) {
    return FaultAppTest::OpenSection(main, window, 45s);
  }
};

const PageWindow& Calendar() { return PageWindows().front(); }

// ---------------------------------------------------------------------------------------------
// The site cannot be reached now: the main window and a section window say so in Spanish, say
// that they try again by themselves, and show their pages once the site answers.

enum class Down { kRefused, kClosesUnanswered };

struct DownCase {
  const char* name;
  Down down;
};

void PrintTo(const DownCase& c, std::ostream* out) { *out << c.name; }

class SiteDown : public FailurePages, public ::testing::WithParamInterface<DownCase> {};

TEST_P(SiteDown, BothWindowsSayItInSpanishAndShowTheirPagesOnceTheSiteAnswers) {
  const DownCase& c = GetParam();
  std::unique_ptr<SilentServer> silent;
  int port = 0;
  if (c.down == Down::kClosesUnanswered) {
    silent = std::make_unique<SilentServer>();
    port = silent->port();
  } else {
    SiteServer probe;
    port = probe.port();
  }
  const std::string root = "http://127.0.0.1:" + std::to_string(port);
  Application& a = MakeApp(root);
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  ExpectOwnPage(main->pane(), OwnPageKind::kUnreachable, "lo volverá a intentar por sí sola");
  SectionWindow* section = OpenSection(*main, Calendar());
  ASSERT_NE(section, nullptr);
  ExpectOwnPage(section->pane(), OwnPageKind::kUnreachable, "lo volverá a intentar por sí sola");
  if (silent) {
    EXPECT_GE(silent->accepted(), 2) << "the site was never asked";
    silent->Stop();
  }
  std::unique_ptr<SiteServer> back;
  try {
    back = std::make_unique<SiteServer>(port);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the port was taken meanwhile: " << e.what();
  }
  const std::string section_title = SiteTitle(Calendar().start_path);
  EXPECT_TRUE(PumpUntil(
      [&] {
        return Title(main->pane()) == SiteTitle(kHome) && Title(section->pane()) == section_title;
      },
      45s))
      << "the pages did not come back: the main window shows «" << Title(main->pane())
      << "», the section window «" << Title(section->pane()) << "»";
  a.EndProgram();
  PumpFor(100ms);
  app.reset();
  back.reset();
}

INSTANTIATE_TEST_SUITE_P(Faults, SiteDown,
                         ::testing::Values(DownCase{"RefusedPort", Down::kRefused},
                                           DownCase{"ClosesUnanswered", Down::kClosesUnanswered}),
                         [](const ::testing::TestParamInfo<DownCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FailurePages, AHostThatDoesNotResolveIsToldInSpanishInsideTheVisiblePane) {
  Application& a = MakeApp("http://no-existe.invalid");
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  ExpectOwnPage(main->pane(), OwnPageKind::kUnreachable, "no consigue llegar ahora al sitio");
  SectionWindow* section = OpenSection(*main, Calendar());
  ASSERT_NE(section, nullptr);
  ExpectOwnPage(section->pane(), OwnPageKind::kUnreachable, "no consigue llegar ahora al sitio");
}

// A home request that the site holds past the wait's bound and then closes without an answer
// is asked for again.
TEST_F(FailurePages, AHomeRequestHeldAndThenClosedIsAskedForAgain) {
  SilentServer silent(4s);
  Application& a = MakeApp(silent.root(), 1500ms);
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(silent.accepted(), 1);
  EXPECT_TRUE(PumpUntil([&] { return silent.accepted() >= 2; }, 20s))
      << "the closed request was never made again";
  ExpectOwnPage(main->pane(), OwnPageKind::kUnreachable, "lo volverá a intentar");
}

// The person's clicks in a window hold its attempts back: no page is loaded under a person
// using it. The other window goes on trying meanwhile, and the window with the person tries
// again once left alone.
struct InputCase {
  const char* name;
  bool in_section;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class AttemptsAndInput : public FailurePages, public ::testing::WithParamInterface<InputCase> {};

TEST_P(AttemptsAndInput, AWindowInUseIsNotLoadedAgainUntilThePersonLeavesIt) {
  const InputCase& c = GetParam();
  SilentServer silent;
  Application& a = MakeApp(silent.root());
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  SectionWindow* section = OpenSection(*main, Calendar());
  ASSERT_NE(section, nullptr);
  WebKitPane* used = c.in_section ? section->pane() : main->pane();
  const std::string used_path = c.in_section ? std::string(Calendar().start_path) : kHome;
  const std::string other_path = c.in_section ? kHome : std::string(Calendar().start_path);
  ExpectOwnPage(used, OwnPageKind::kUnreachable, "lo volverá a intentar");

  // A click every second, for longer than the first three pauses before an attempt.
  const int used_before = silent.RequestCount(used_path);
  const int other_before = silent.RequestCount(other_path);
  Gtk::Widget* view = Glib::wrap(GTK_WIDGET(used->view()));
  for (int click = 0; click < 14; ++click) {
    Click(*view);
    PumpFor(1s);
  }
  EXPECT_EQ(silent.RequestCount(used_path), used_before)
      << "the window was loaded again while the person clicked in it";
  EXPECT_GT(silent.RequestCount(other_path), other_before) << "the other window stopped trying";
  EXPECT_TRUE(PumpUntil([&] { return silent.RequestCount(used_path) > used_before; }, 25s))
      << "left alone, the window never tried again";
  (void)a;
}

INSTANTIATE_TEST_SUITE_P(Faults, AttemptsAndInput,
                         ::testing::Values(InputCase{"MainWindow", false},
                                           InputCase{"SectionWindow", true}),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// A failure that passes by itself, and pages the program cannot show.

// The engine's network process ends while a page loads: each window loads its page again once,
// and shows it.
TEST_F(FailurePages, TheNetworkProcessEndedMidLoadCostsEachWindowOneMoreLoad) {
  Application& a = Started();
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  SectionWindow* section = OpenSection(*main, Calendar());
  ASSERT_NE(section, nullptr);
  const std::string start = std::string(Calendar().start_path);
  server->Hold(kTv);
  server->Hold(start);
  bool ended = false;
  Once([&] { return server->Waiting(kTv) > 0 && server->Waiting(start) > 0; },
       [&] {
         for (const engine::EngineProcess& process : engine::FindEngineProcesses()) {
           if (process.network) ended = kill(process.pid, SIGKILL) == 0 || ended;
         }
         Soon(
             [&] {
               server->Release(kTv);
               server->Release(start);
             },
             300ms);
       });
  Soon([&] { section->mnuHome_Click(); }, 50ms);
  ReturnsWithin(45s, "Tv", [&] { main->mnuTv_Click(); });
  ASSERT_TRUE(ended) << "no network process was found to end";
  EXPECT_TRUE(PumpUntil(
      [&] {
        return Title(main->pane()) == SiteTitle(kTv) && Title(section->pane()) == SiteTitle(start);
      },
      20s))
      << "the main window shows «" << Title(main->pane()) << "», the section window «"
      << Title(section->pane()) << "»";
  (void)a;
}

TEST_F(FailurePages, AHomePageSentAsAnUnknownTypeIsToldInSpanishAndNothingIsSaved) {
  server->ServeAs(kHome, "application/octet-stream");
  Application& a = MakeApp();
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  ExpectOwnPage(main->pane(), OwnPageKind::kCannotShow, "application/octet-stream");
  // Tv still works.
  ReturnsWithin(20s, "Tv", [&] { main->mnuTv_Click(); });
  EXPECT_EQ(Title(main->pane()), SiteTitle(kTv));
}

TEST_F(FailurePages, ARedirectWithoutEndIsToldInSpanish) {
  server->Redirect(kTv, "/_test/redirect-loop");
  Application& a = Started();
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  ReturnsWithin(45s, "Tv", [&] { main->mnuTv_Click(); });
  ExpectOwnPage(main->pane(), OwnPageKind::kCannotShow, "redirección");
  (void)a;
}

// ---------------------------------------------------------------------------------------------
// A page of the site's that redirects to a file of the machine: the engine refuses the redirect
// inside the web process and ends that process for it, without a question to the program. The
// window tells the refusal, not a crash, and never asks for the page again by itself.

// How many times the engine ended each view's web process, kept on the view itself: the views of
// windows being built get theirs before a case could reach them.
constexpr const char* kEndsKey = "orvando-test-web-process-ends";

gboolean CountWebProcessEnd(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1) return TRUE;
  GObject* view = G_OBJECT(g_value_get_object(&values[0]));
  const auto ends = GPOINTER_TO_INT(g_object_get_data(view, kEndsKey));
  g_object_set_data(view, kEndsKey, GINT_TO_POINTER(ends + 1));
  return TRUE;
}

int WebProcessEnds(WebKitPane* pane) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pane->view()), kEndsKey));
}

struct RedirectCase {
  const char* name;
  bool in_section;
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class RedirectToAFile : public FailurePages, public ::testing::WithParamInterface<RedirectCase> {
 protected:
  void SetUp() override {
    FailurePages::SetUp();
    const guint signal = g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal, 0, CountWebProcessEnd, nullptr, nullptr);
  }
  void TearDown() override {
    g_signal_remove_emission_hook(g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW),
                                  hook_);
    FailurePages::TearDown();
  }

 private:
  gulong hook_ = 0;
};

TEST_P(RedirectToAFile, IsToldAsARefusalOnceAndTheWindowsCommandsGoOn) {
  const RedirectCase& c = GetParam();
  const std::string path = c.in_section ? std::string(Calendar().start_path) : kTv;
  constexpr const char* kFile = "file:///etc/passwd";
  Application& a = Started();
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  server->Redirect(path, kFile);
  server->ClearLog();
  WebKitPane* pane = nullptr;
  SectionWindow* section = nullptr;
  if (c.in_section) {
    section = OpenSection(*main, Calendar());
    ASSERT_NE(section, nullptr);
    pane = section->pane();
  } else {
    ReturnsWithin(45s, "Tv", [&] { main->mnuTv_Click(); });
    pane = main->pane();
  }
  ExpectOwnPage(pane, OwnPageKind::kRefused, kFile);
  // Longer than the first pause before the window asks again for a page it could not have, and
  // than the reload that follows a crash at once.
  PumpFor(std::chrono::milliseconds(PageRecovery::kRetryPauses[0]) + 4s);
  EXPECT_EQ(server->RequestCount(path), 1) << "the redirecting page was asked for again";
  EXPECT_LE(WebProcessEnds(pane), 1) << "the refusal cost more than the engine's one end";
  EXPECT_EQ(Title(pane), OwnPageTitle(OwnPageKind::kRefused))
      << "the refusal gave way to «" << Title(pane) << "»";

  // The same command shows its page once the site serves it.
  server->Reset(path);
  if (c.in_section) {
    ReturnsWithin(45s, "Inicio", [&] { section->mnuHome_Click(); });
  } else {
    ReturnsWithin(45s, "Tv", [&] { main->mnuTv_Click(); });
  }
  EXPECT_TRUE(Shows(pane, path)) << "the window shows «" << Title(pane) << "» at " << UriOf(pane);
  EXPECT_EQ(Title(pane), SiteTitle(path));
  (void)a;
}

INSTANTIATE_TEST_SUITE_P(Faults, RedirectToAFile,
                         ::testing::Values(RedirectCase{"MainWindow", false},
                                           RedirectCase{"SectionWindow", true}),
                         [](const ::testing::TestParamInfo<RedirectCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// What is not tried again.

// A page that answered with an HTTP error status shows the site's own answer and is not asked
// for again, in either kind of window.
TEST_F(FailurePages, AnHttpErrorShowsTheSitesAnswerAndIsNeverAskedForAgain) {
  const std::string start = std::string(Calendar().start_path);
  server->FailWith(kHome, 404);
  server->FailWith(start, 503);
  Application& a = MakeApp();
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  SectionWindow* section = OpenSection(*main, Calendar());
  ASSERT_NE(section, nullptr);
  ExpectSight(main->pane(), server->root() + kHome, Sight::kServerError, 404);
  ExpectSight(section->pane(), server->root() + start, Sight::kServerError, 503);
  // Past the first two pauses before an attempt.
  PumpFor(7s);
  EXPECT_EQ(server->RequestCount(kHome), 1);
  EXPECT_EQ(server->RequestCount(start), 1);
  (void)a;
}

}  // namespace
}  // namespace orvando::testing
int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
