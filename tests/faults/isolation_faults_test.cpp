// A page's fault stays in its window, inside the test process: two windows with pages that
// beat four times a second while one of them loops, eats memory or dies; commands to a window
// whose page loops; a page that dies and dies again; a site that is down when the program
// starts; a page that floods its storage (it gets the quota error) and one that piles blobs on
// the network process (its bound holds). The site's count of each page's beats is the witness.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "engine_setup.h"
#include "fault_app.h"
#include "section_window.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

constexpr const char* kNoticeTitle = "La página se ha cerrado";

class IsolationTest : public FaultPagesTest {
 protected:
  std::string Page(const std::string& name) const { return pages->root() + "/_fixtures/" + name; }
  int Beats(const std::string& name) const {
    return pages->RequestCount("/_fixtures/informe/latir-" + name);
  }
  int Reported(const std::string& what) const {
    return pages->RequestCount("/_fixtures/informe/" + what);
  }
  // A section window opened beside the main window, on the page that beats as "otra".
  void OpenBeatingSection(Visualizer& main, SectionWindow*& section) {
    section = OpenSection(main, PageWindows()[1]);
    ASSERT_NE(section, nullptr);
    ReturnsWithin(20s, "the beating page",
                  [&] { LoadInPane(section->pane(), Page("latir.html?de=otra")); });
  }
  // The beats of the page over three seconds, with the program's events going on.
  int BeatsOverThreeSeconds(const std::string& name) {
    const int before = Beats(name);
    PumpFor(3s);
    return Beats(name) - before;
  }
  // Sends SIGKILL to the largest web process, which the page of gordo.html makes its own.
  void KillLargestWebProcess() {
    pid_t largest = 0;
    long most = -1;
    for (pid_t pid : WebProcesses(getpid())) {
      const long own = OwnPssKilobytes({pid});
      if (own > most) {
        most = own;
        largest = pid;
      }
    }
    ASSERT_GT(largest, 0) << "no web process";
    ASSERT_GT(most, 300 * 1024L) << "no web process holds the large page";
    kill(largest, SIGKILL);
  }
};

// ---------------------------------------------------------------------------------------------
// One window's page at fault, the other window's page beating on.

enum class Fault { kLoops, kEatsMemory, kDies };

struct FaultCase {
  const char* name;
  Fault fault;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class OneWindowsFault : public IsolationTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OneWindowsFault, LeavesTheOtherWindowsPageBeatingAndItsProcessRunning) {
  Visualizer& main = StartedMain();
  SectionWindow* section = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenBeatingSection(main, section));
  ASSERT_TRUE(PumpUntil([&] { return Beats("otra") >= 2; }, 10s)) << "the page does not beat";
  const int alone = BeatsOverThreeSeconds("otra");
  ViewEvents others(section->pane());
  ViewEvents faulty(main.pane());

  switch (GetParam().fault) {
    case Fault::kLoops:
      ReturnsWithin(20s, "the looping page",
                    [&] { LoadInPane(main.pane(), server->root() + "/_fixtures/bucle.html"); });
      break;
    case Fault::kEatsMemory:
      ReturnsWithin(20s, "memoria.html", [&] { LoadInPane(main.pane(), Page("memoria.html")); });
      break;
    case Fault::kDies:
      ReturnsWithin(20s, "gordo.html", [&] { LoadInPane(main.pane(), Page("gordo.html")); });
      ASSERT_TRUE(PumpUntil([&] { return Reported("gordo-listo") == 1; }, 20s));
      KillLargestWebProcess();
      break;
  }
  const int beside = BeatsOverThreeSeconds("otra");
  std::cout << "[  BEATS   ] the other page beat " << alone << " times in 3 s alone and " << beside
            << " beside the fault" << std::endl;
  // Twelve a second at most; six allows for a loaded machine, none for a stopped page.
  EXPECT_GE(beside, 6) << "the other window's page stopped";
  if (GetParam().fault != Fault::kLoops) {
    EXPECT_TRUE(PumpUntil([&] { return faulty.terminations() > 0; }, 30s))
        << "the faulty page's web process did not end";
  }
  EXPECT_EQ(others.terminations(), 0)
      << "the other window's web process ended with the faulty page's";
  EXPECT_GE(BeatsOverThreeSeconds("otra"), 6) << "the other window's page stopped afterwards";

  // The faulty window's next command shows its page.
  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  EXPECT_EQ(others.terminations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, OneWindowsFault,
                         ::testing::Values(FaultCase{"Loops", Fault::kLoops},
                                           FaultCase{"EatsMemory", Fault::kEatsMemory},
                                           FaultCase{"Dies", Fault::kDies}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Commands to a window whose page loops.

struct CommandCase {
  const char* name;
  // Gives the command to the section window.
  std::function<void(SectionWindow&)> give;
  // Afterwards the window shows its start page, or else the looping page once more.
  bool shows_start;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

// A command's page, simple and served on loopback, shows well within this; a command that waited
// for the engine's own verdict on the stuck process would come seconds later.
constexpr auto kStuckCommandBound = 2500ms;

class CommandToAStuckWindow : public IsolationTest,
                              public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandToAStuckWindow, FreesThatWindowAloneAndGoesOn) {
  const CommandCase& c = GetParam();
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "the beating page",
                [&] { LoadInPane(main.pane(), Page("latir.html?de=principal")); });
  SectionWindow* section = OpenSection(main, PageWindows()[1]);
  ASSERT_NE(section, nullptr);
  const std::string start = server->root() + std::string(PageWindows()[1].start_path);
  ASSERT_EQ(section->pane()->Uri(), start);
  const std::string loop = server->root() + "/_fixtures/bucle.html";
  ReturnsWithin(20s, "the looping page", [&] { LoadInPane(section->pane(), loop); });
  ASSERT_TRUE(
      PumpUntil([&] { return Title(section->pane()) == "Página que no termina nunca"; }, 10s));
  // Long enough for the loop to have begun and for any question to the page to go unanswered.
  PumpFor(2500ms);
  ViewEvents others(main.pane());
  const int loads = server->RequestCount("/_fixtures/bucle.html");

  const auto asked = std::chrono::steady_clock::now();
  ReturnsWithin(20s, c.name, [&] { c.give(*section); });
  if (!c.shows_start) {
    EXPECT_TRUE(
        PumpUntil([&] { return server->RequestCount("/_fixtures/bucle.html") > loads; }, 20s))
        << "the page was not asked for again";
    EXPECT_TRUE(
        PumpUntil([&] { return Title(section->pane()) == "Página que no termina nunca"; }, 20s));
  } else {
    const std::string path(PageWindows()[1].start_path);
    EXPECT_TRUE(Shows(section->pane(), path, 20s)) << "the window shows " << section->pane()->Uri();
    ExpectSight(section->pane(), start, Sight::kThePage);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  std::cout << "[  FIGURE  ] " << c.name << " to the stuck window: its page after " << took.count()
            << " ms" << std::endl;
  // The stuck process is ended as the command comes, not once the engine finds it stuck,
  // which it does only seconds after the command.
  EXPECT_LT(took, kStuckCommandBound) << c.name << " waited for the engine's verdict";
  EXPECT_EQ(others.terminations(), 0) << "the main window's web process ended too";
  EXPECT_GE(BeatsOverThreeSeconds("principal"), 6) << "the main window's page stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommandToAStuckWindow,
    ::testing::Values(CommandCase{"Inicio", [](SectionWindow& w) { w.mnuHome_Click(); }, true},
                      CommandCase{"Atras", [](SectionWindow& w) { w.mnuAtras_Click(); }, true},
                      CommandCase{"ActualizarWeb", [](SectionWindow& w) { w.mnuRefresh_Click(); },
                                  false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(IsolationTest, AWindowWhosePageLoopsClosesAtOnceAndItsProcessGoes) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "the beating page",
                [&] { LoadInPane(main.pane(), Page("latir.html?de=principal")); });
  SectionWindow* section = OpenSection(main, PageWindows()[1]);
  ASSERT_NE(section, nullptr);
  const std::vector<pid_t> before = WebProcesses(getpid());
  ReturnsWithin(20s, "the looping page",
                [&] { LoadInPane(section->pane(), server->root() + "/_fixtures/bucle.html"); });
  PumpFor(2500ms);
  ViewEvents others(main.pane());
  // The process that runs the loop, by the processor time it takes.
  std::map<pid_t, double> first;
  for (pid_t pid : WebProcesses(getpid())) first[pid] = CpuSeconds({pid});
  PumpFor(1s);
  pid_t looping = 0;
  for (auto [pid, seconds] : first) {
    if (CpuSeconds({pid}) - seconds >= 0.5) looping = pid;
  }
  ASSERT_GT(looping, 0) << "no web process runs the loop";

  CloseWindow(XidOf(*section));
  EXPECT_TRUE(
      PumpUntil([&] { return Window<SectionWindow>(PageWindows()[1].slot) == nullptr; }, 10s))
      << "the window did not close";
  EXPECT_TRUE(PumpUntil([&] { return StillRunning({looping}).empty(); }, 5s))
      << "the looping page's process runs on after its window closed";
  EXPECT_EQ(others.terminations(), 0);
  EXPECT_GE(BeatsOverThreeSeconds("principal"), 6) << "the main window's page stopped";
}

// A page's question holds its process until the person answers; that is no stuck page, and a
// command long after it takes the question down and keeps the process.
TEST_F(IsolationTest, AQuestionLeftUpForSecondsIsNoStuckPage) {
  Visualizer& main = StartedMain();
  ReturnsWithin(20s, "confirmar.html", [&] { LoadInPane(main.pane(), Page("confirmar.html")); });
  auto question = [] {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window->get_visible() && window->get_title() == "Mensaje de la página") return true;
    }
    return false;
  };
  ASSERT_TRUE(PumpUntil(question, 10s)) << "the page's question did not show";
  PumpFor(2500ms);
  ViewEvents ended(main.pane());
  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  EXPECT_EQ(ended.terminations(), 0) << "the page's web process was ended as stuck";
  EXPECT_FALSE(question());
}

// ---------------------------------------------------------------------------------------------
// A page that dies, and dies again.

enum class Death { kMemory, kKilled };

struct DeathCase {
  const char* name;
  Death death;
  const char* page;
};

void PrintTo(const DeathCase& c, std::ostream* out) { *out << c.name; }

class PageDiesTwice : public IsolationTest, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(PageDiesTwice, ItIsLoadedAgainOnceThenTheNoticeShowsAndTheCommandsWork) {
  const DeathCase& c = GetParam();
  Visualizer& main = StartedMain();
  SectionWindow* section = OpenSection(main, PageWindows()[1]);
  ASSERT_NE(section, nullptr);
  ViewEvents others(main.pane());
  const std::string path = std::string("/_fixtures/") + c.page;
  ReturnsWithin(20s, c.page, [&] { LoadInPane(section->pane(), Page(c.page)); });
  if (c.death == Death::kKilled) {
    ASSERT_TRUE(PumpUntil([&] { return Reported("gordo-listo") == 1; }, 20s));
    KillLargestWebProcess();
    // Loaded again, in a process of its own, with no command.
    ASSERT_TRUE(PumpUntil([&] { return Reported("gordo-listo") == 2; }, 20s))
        << "the page that died was not loaded again";
    EXPECT_TRUE(
        PumpUntil([&] { return Title(section->pane()) == "Página que ocupa mucha memoria"; }, 5s));
    KillLargestWebProcess();
  }
  EXPECT_TRUE(PumpUntil([&] { return Title(section->pane()) == kNoticeTitle; }, 60s))
      << "no notice; the pane shows " << section->pane()->Uri() << " titled "
      << Title(section->pane());
  EXPECT_EQ(pages->RequestCount(path), 2) << "the page was not loaded again exactly once";
  const std::string notice = PageText(section->pane()).value_or("");
  EXPECT_NE(notice.find("siguen funcionando"), std::string::npos) << notice;
  // It stays: nothing loads the page a third time.
  PumpFor(3s);
  EXPECT_EQ(pages->RequestCount(path), 2);
  EXPECT_EQ(Title(section->pane()), kNoticeTitle);
  EXPECT_EQ(others.terminations(), 0) << "the other window's web process ended too";

  // The window's commands work.
  ReturnsWithin(20s, "Inicio", [&] { section->mnuHome_Click(); });
  ExpectSight(section->pane(), server->root() + std::string(PageWindows()[1].start_path),
              Sight::kThePage);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageDiesTwice,
    ::testing::Values(DeathCase{"EndedForItsMemory", Death::kMemory, "memoria.html"},
                      DeathCase{"Killed", Death::kKilled, "gordo.html"}),
    [](const ::testing::TestParamInfo<DeathCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The site down at start, and back later.

TEST_F(IsolationTest, TheHomePageShowsWhenTheSiteComesBackWithNoInput) {
  // A port nobody listens on, until the site comes back on it.
  int port = 0;
  {
    SiteServer probe;
    port = probe.port();
  }
  const std::string root = "http://127.0.0.1:" + std::to_string(port);
  Application& a = MakeApp(root);
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  ExpectSight(main->pane(), root + kHome, Sight::kOwnErrorPage);
  PumpFor(1s);
  std::unique_ptr<SiteServer> back;
  try {
    back = std::make_unique<SiteServer>(port);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the port was taken meanwhile: " << e.what();
  }
  const auto came_back = std::chrono::steady_clock::now();
  EXPECT_TRUE(PumpUntil(
      [&] {
        return Title(main->pane()) == SiteTitle(kHome) &&
               main->pane()->ReadyState() == READYSTATE_COMPLETE;
      },
      45s))
      << "the home page did not come back; the pane shows " << Title(main->pane());
  std::cout << "[  FIGURE  ] the home page showed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - came_back)
                   .count()
            << " ms after the site came back" << std::endl;
  // And no attempt follows the page shown.
  PumpFor(3s);
  EXPECT_EQ(back->RequestCount(kHome), 1);
  ForgetLoadFailure(main->pane());
  ReturnsWithin(20s, "Tv", [&] { main->mnuTv_Click(); });
  EXPECT_EQ(Title(main->pane()), SiteTitle(kTv));
  a.EndProgram();
  PumpFor(100ms);
  app.reset();
  back.reset();
}

// ---------------------------------------------------------------------------------------------
// A page that floods its storage, and one that piles data on the network process.

// Samples the network processes' own memory twenty times a second while it lives, keeping the
// peak. Past the ceiling the program's bound did not hold, and it ends them itself rather than
// let a page take the machine.
class NetworkSampler {
 public:
  NetworkSampler() {
    sampler_ = Glib::signal_timeout().connect(
        [this] {
          const long now = OwnPssKilobytes(NetworkProcesses(getpid()));
          peak_kb_ = std::max(peak_kb_, now);
          if (now > kCeilingKilobytes) {
            for (pid_t pid : NetworkProcesses(getpid())) kill(pid, SIGKILL);
          }
          return true;
        },
        50);
  }
  ~NetworkSampler() { sampler_.disconnect(); }
  long peak_kb() const { return peak_kb_; }

  static constexpr long kCeilingKilobytes = (engine::kNetworkMemoryLimitMegabytes + 512) * 1024L;

 private:
  sigc::connection sampler_;
  long peak_kb_ = 0;
};

// The value of a field of a page's report ("n=3&error=QuotaExceededError").
std::string Field(const std::string& report, const std::string& name) {
  std::istringstream in(report);
  for (std::string pair; std::getline(in, pair, '&');) {
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
  }
  return "";
}

// The bytes the files below a folder hold on their volume.
long long BytesBelow(const std::string& folder) {
  long long bytes = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      bytes += static_cast<long long>(info.st_blocks) * 512;
    }
  }
  return bytes;
}

struct FloodCase {
  const char* name;
  const char* page;
  const char* reporter;  // the name the page's reports come under
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class StorageFlood : public IsolationTest, public ::testing::WithParamInterface<FloodCase> {};

// Each write is 8 MB: the page gets the quota error once its origin holds the quota, and the
// engine's processes do not grow with what it writes.
TEST_P(StorageFlood, ThePageGetsTheQuotaErrorAndTheNetworkProcessStaysSmall) {
  const FloodCase& c = GetParam();
  Visualizer& main = StartedMain();
  SectionWindow* section = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenBeatingSection(main, section));
  const std::vector<pid_t> network = NetworkProcesses(getpid());
  ASSERT_EQ(network.size(), 1u);
  ViewEvents ended(main.pane());
  // The store's folder; the cases before this one in the same process left their pages' data.
  const gchar* base = webkit_website_data_manager_get_base_data_directory(
      webkit_web_context_get_website_data_manager(engine::Context()));
  const std::string folder = base ? std::filesystem::path(base).parent_path().string() : "";
  const long long stored_before = folder.empty() ? 0 : BytesBelow(folder);
  const NetworkSampler sampler;
  ReturnsWithin(20s, c.page, [&] { LoadInPane(main.pane(), Page(c.page)); });
  auto last = [&] {
    const auto reports = pages->Reports(c.reporter);
    return reports.empty() ? std::string() : reports.back();
  };
  // A refusal ends the page's writes; a page whose writes are all kept goes on past 8 GB.
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::string error = Field(last(), "error");
        return (!error.empty() && error != "ninguno") || StillRunning(network).empty();
      },
      90s))
      << "the page's writes were neither refused nor stopped; its last report: " << last();
  PumpFor(1s);
  const std::string report = last();
  const int kept = std::atoi(Field(report, "n").c_str());
  std::cout << "[  MEMORY  ] " << c.name << ": the page kept " << kept << " writes of 8 MB ("
            << kept * 8 << " MB, quota " << engine::kOriginStorageMegabytes
            << " MB) before the error " << Field(report, "error")
            << "; the network process's own memory peaked at " << sampler.peak_kb() / 1024
            << " MB (bound " << engine::kNetworkMemoryLimitMegabytes << " MB)" << std::endl;
  EXPECT_EQ(Field(report, "error"), "QuotaExceededError") << "the last report: " << report;
  EXPECT_LE(kept * 8, static_cast<int>(engine::kOriginStorageMegabytes));
  EXPECT_GE(kept * 8, static_cast<int>(engine::kOriginStorageMegabytes) / 2)
      << "the page could keep far less than its quota";
  EXPECT_EQ(StillRunning(network), network) << "the network process was ended";
  EXPECT_LE(sampler.peak_kb(), engine::kNetworkMemoryLimitMegabytes / 4 * 1024L)
      << "the network process grew with what the page wrote";
  EXPECT_EQ(ended.terminations(), 0) << "the flooding page's web process ended";
  // What the page kept is in the store's folder, within the quota and the engine's own files.
  ASSERT_FALSE(folder.empty()) << "the store has no folder";
  const long long stored = BytesBelow(folder) - stored_before;
  std::cout << "[  MEMORY  ] " << c.name << ": the store's folder grew by " << stored / 1048576
            << " MB" << std::endl;
  EXPECT_LE(stored, (engine::kOriginStorageMegabytes + 16) * 1048576LL);

  // The program goes on: the other window's page beats, and the flooding window's next command
  // shows its page.
  EXPECT_GE(BeatsOverThreeSeconds("otra"), 6) << "the other window's page stopped";
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  ExpectSight(main.pane(), server->root() + kTv, Sight::kThePage);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StorageFlood,
    ::testing::Values(FloodCase{"IndexedDb", "almacen.html", "almacen"},
                      FloodCase{"CacheApi", "almacen-cache.html", "almacen-cache"}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// Blobs a page keeps are held by the network process, outside any quota: the program's bound
// on that process is what holds them.
TEST_F(IsolationTest, APagePilingBlobsIsStoppedAtTheNetworkProcesssBound) {
  Visualizer& main = StartedMain();
  SectionWindow* section = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenBeatingSection(main, section));
  const std::vector<pid_t> network = NetworkProcesses(getpid());
  ASSERT_EQ(network.size(), 1u);
  long peak_kb = 0;
  {
    const NetworkSampler sampler;
    ReturnsWithin(20s, "blobs.html", [&] { LoadInPane(main.pane(), Page("blobs.html")); });
    EXPECT_TRUE(PumpUntil([&] { return StillRunning(network).empty(); }, 90s))
        << "the network process was not ended; the page's last report: "
        << (pages->Reports("blobs").empty() ? "none" : pages->Reports("blobs").back());
    PumpFor(1s);
    peak_kb = sampler.peak_kb();
  }
  const auto reports = pages->Reports("blobs");
  std::cout << "[  MEMORY  ] the network process's own memory peaked at " << peak_kb / 1024
            << " MB (bound " << engine::kNetworkMemoryLimitMegabytes << " MB); the page's last "
            << "report: " << (reports.empty() ? "none" : reports.back()) << std::endl;
  EXPECT_LE(peak_kb, NetworkSampler::kCeilingKilobytes) << "the bound did not hold";
  // The program goes on: the other window's page beats, and the piling window's next command
  // shows its page.
  EXPECT_GE(BeatsOverThreeSeconds("otra"), 6) << "the other window's page stopped";
  KeyTo(XidOf(main), "alt+t");
  EXPECT_TRUE(Shows(main.pane(), kTv, 20s));
  ExpectSight(main.pane(), server->root() + kTv, Sight::kThePage);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
