// The shipped program, started as a process of its own and driven through the X server, in
// the faults that concern it as a whole: its real 30-second bound on a site that never
// answers, an exit chosen at random moments inside nested waits, and a storm of input. Each
// case also checks that the pages ran confined, that nothing was written under the home and
// that no engine process outlived the program.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "credits_dialog.h"
#include "fault_support.h"
#include "folders.h"
#include "page_loader.h"
#include "proc_info.h"
#include "section_catalogue.h"
#include "shipped_program.h"
#include "suggestions_window.h"
#include "units.h"
#include "virtual_display.h"
#include "visualizer.h"

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kCreditsTitle = "Creditos: Brindelo ";
constexpr const char* kHome = "/forex/Plimsa/index.html";
constexpr const char* kTv = "/forex/Plimsa/tv.html";
constexpr const char* kRadio = "/forex/Plimsa/radio.html";

// A main-menu command as a person gives it: its keys, in one or two strokes, and the page it
// asks the site for.
struct Command {
  const char* name;
  std::vector<const char*> strokes;
  const char* path;
  const char* window;  // the window it opens, or null for the main window's own pages
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands{
      {"Tv", {"alt+t"}, kTv, nullptr},
      {"Radio", {"alt+r"}, kRadio, nullptr},
      {"Calendario", {"alt+c"}, "/forex/Plimsa/calendario.html", "Calendario Económico"},
      {"Info", {"alt+i"}, "/forex/Plimsa/informacion.html", "Información"},
      {"Sugerencias", {"alt+o", "s"}, "/forex/Plimsa/sugerencias.html", "Sugerencias"},
      {"Novedades", {"alt+o", "n"}, "/forex/Plimsa/Novedades.html", "Novedades"},
      {"Youtube", {"alt+o", "y"}, "/forex/Plimsa/Youtube.html", "Youtube Relax"},
      {"Concursos", {"alt+o", "o"}, "/forex/Plimsa/Concursos.html", "Concursos"},
      {"Brokers", {"alt+o", "b"}, "/forex/Plimsa/Brokers.html", "Brokers"},
      {"Redes", {"alt+o", "r"}, "/forex/Plimsa/Redes.html", "Redes Sociales"},
  };
  return commands;
}

// Every window title of the program, or of the floor with its own main window.
std::vector<std::string> Titles(const std::string& main_title) {
  std::vector<std::string> titles{main_title, kCreditsTitle};
  for (const Command& command : Commands()) {
    if (command.window) titles.push_back(command.window);
  }
  return titles;
}

// The program's windows on the screen right now, by title: one search for all of its titles,
// then the title of each window found.
std::map<std::string, std::vector<unsigned long>> WindowsOnScreen(
    const std::string& main_title = kMainTitle) {
  std::string pattern;
  for (const std::string& title : Titles(main_title)) {
    pattern += (pattern.empty() ? "^(" : "|") + EscapeRegex(title);
  }
  pattern += ")$";
  const CommandResult found = RunCommand({"xdotool", "search", "--onlyvisible", "--name", pattern});
  std::map<std::string, std::vector<unsigned long>> windows;
  std::istringstream ids(found.out);
  for (unsigned long id = 0; ids >> id;) {
    try {
      windows[WindowName(id)].push_back(id);
    } catch (const std::runtime_error&) {
      // Closed since the search.
    }
  }
  return windows;
}

class ShippedProgram : public ShippedProgramTest {
 protected:
  class Storm;

  // Gives the command's keys to the main window, the plain letter after the drop-down opened.
  static void Give(unsigned long main, const Command& command) {
    for (std::size_t i = 0; i < command.strokes.size(); ++i) {
      if (i > 0) Pause(300ms);
      KeyTo(main, command.strokes[i]);
    }
  }

  // The program and every process it started.
  std::vector<pid_t> ProgramAndHelpers() {
    std::vector<pid_t> all = DescendantPids(program->pid());
    all.push_back(program->pid());
    return all;
  }

  // Salir, then: the program ends with status 0 and every process it started ends too, all
  // within `within` of the command.
  void ExitAndExpectAllGone(unsigned long main, std::chrono::milliseconds within) {
    const std::vector<pid_t> helpers = DescendantPids(program->pid());
    ASSERT_FALSE(helpers.empty()) << "the program started no engine process";
    KeyTo(main, "alt+s");
    const auto asked = Clock::now();
    const bool gone = WaitUntil(
        [&] { return !program->Running() && StillRunning(helpers).empty(); }, within, 5ms);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    EXPECT_TRUE(gone) << "not everything was gone " << within.count() << " ms after Salir (" << took
                      << " ms); the program " << (program->Running() ? "still runs" : "has ended")
                      << ", and of its processes these still run:\n"
                      << DescribeProcesses(StillRunning(helpers));
    int status = 0;
    ASSERT_TRUE(program->WaitExit(5s, &status)) << "the program did not end at all";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(WaitUntil([&] { return StillRunning(helpers).empty(); }, 5s))
        << "engine processes outlived the program:\n"
        << DescribeProcesses(StillRunning(helpers));
    EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
  }

  // The signal, then: the program dies of it, and every process it started ends too.
  void SignalAndExpectAllGone(int signal) {
    const std::vector<pid_t> helpers = DescendantPids(program->pid());
    ASSERT_FALSE(helpers.empty()) << "the program started no engine process";
    ASSERT_EQ(kill(program->pid(), signal), 0);
    int status = 0;
    ASSERT_TRUE(program->WaitExit(5s, &status)) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(WaitUntil([&] { return StillRunning(helpers).empty(); }, 5s))
        << "engine processes outlived the program:\n"
        << DescribeProcesses(StillRunning(helpers));
    EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
  }
};

// ---------------------------------------------------------------------------------------------

TEST_F(ShippedProgram, ItsThirtySecondBoundEndsTheWaitOnASiteThatNeverAnswers) {
  SeededCase seeded;
  server->Hang(kHome);
  Launch();
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting(kHome) > 0; }, 30s))
      << "the program never asked for its home page";
  ExpectWebProcessesConfined(program->pid());
  // Nothing shows while the home page is held, well inside the bound ...
  Pause(10s);
  EXPECT_TRUE(program->Running());
  EXPECT_TRUE(SearchWindowsByName(kMainTitle).empty()) << "the window showed before its page";
  // ... and the bound ends the wait: the window shows although the site never answered.
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 40s, &main)) << "the wait did not end by its bound";
  EXPECT_GT(server->Waiting(kHome), 0) << "the site answered: the bound was not what ended it";
  // Only the wait ended: the load goes on, and the page comes once the site answers. A load
  // stopped at the bound (or just before it) would have shown the window as well, and would
  // never take the answer.
  server->ClearLog();
  server->Release(kHome);
  EXPECT_TRUE(Requested("/forex/Plimsa/estilo.css"))
      << "the home page's load was stopped: its answer never reached the pane";

  // The site is back and the program works: its own pages, then a window of its own.
  server->ResetAll();
  KeyTo(main, "alt+r");
  EXPECT_TRUE(Requested(kRadio));
  KeyTo(main, "alt+c");
  EXPECT_TRUE(WaitForWindow("Calendario Económico", 10s));
  ExitAndExpectAllGone(main, 5s);
}

// ---------------------------------------------------------------------------------------------

TEST_F(ShippedProgram, WithoutARuntimeFolderItMakesAPrivateOneAndWritesNothingUnderTheHome) {
  namespace fs = std::filesystem;
  // A temporary folder of the case's own, so that what the program makes there shows.
  const TemporaryFolder case_folder("orvando-faults-tmp");
  const std::string& temporary = case_folder.path();
  ChildProcess::Options options;
  options.unset_env = {"XDG_RUNTIME_DIR"};
  options.env = {{"TMPDIR", temporary}};
  program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &main)) << "no main window";
  ExpectWebProcessesConfined(program->pid());

  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(temporary)) made.push_back(entry.path());
  EXPECT_EQ(made.size(), 1u) << "the program made no runtime folder, or more than one";
  for (const fs::path& folder : made) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the runtime folder is open to others: " << folder;
  }

  // Pages, a window of its own, and the end.
  KeyTo(main, "alt+t");
  EXPECT_TRUE(Requested(kTv));
  KeyTo(main, "alt+c");
  EXPECT_TRUE(WaitForWindow("Calendario Económico", 15s));
  ExitAndExpectAllGone(main, 5s);
  EXPECT_TRUE(WaitUntil([&] { return fs::is_empty(temporary); }, 5s))
      << "the runtime folder was left behind";
}

// ---------------------------------------------------------------------------------------------

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A home the session gives the program that it cannot use as one. The last is no HOME at all,
// for a user whose entry in the password database names a folder that does not exist, as the
// entry of the system's "nobody" does on Debian: the home GLib then takes from that entry.
enum class Home { kMissing, kEmpty, kRelative, kReadOnly, kUnsetAndMissingInTheUsersEntry };

// A user of the system whose entry in the password database names a folder that does not
// exist: the system's "nobody" when its entry is such, otherwise a system user of the case's own,
// made with such an entry and removed with the object. Making one needs root.
class HomelessUser {
 public:
  static constexpr const char* kOwnName = "orvando-sin-casa";

  HomelessUser() {
    if (Find("nobody")) return;
    const CommandResult made =
        RunCommand({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                    "--shell", "/usr/sbin/nologin", kOwnName});
    made_ = made.ok();
    if (!Find(kOwnName)) {
      throw std::runtime_error(std::string("no user without a home: \"nobody\" has one or is "
                                           "missing, and useradd ") +
                               kOwnName + " failed: " + made.err);
    }
  }
  ~HomelessUser() {
    if (made_) RunCommand({"userdel", kOwnName});
  }
  HomelessUser(const HomelessUser&) = delete;
  HomelessUser& operator=(const HomelessUser&) = delete;

  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // As the password database names it; no such folder exists.
  const std::string& home() const { return home_; }
  // The command that runs the program as the user, with no supplementary groups and the
  // environment as given.
  std::vector<std::string> RunAs(const std::string& program) const {
    return {"setpriv",
            "--reuid=" + std::to_string(uid_),
            "--regid=" + std::to_string(gid_),
            "--clear-groups",
            "--",
            program};
  }

 private:
  bool Find(const char* name) {
    const passwd* entry = getpwnam(name);
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return false;
    std::error_code error;
    if (std::filesystem::exists(entry->pw_dir, error) || error) return false;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    home_ = entry->pw_dir;
    return true;
  }

  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string home_;
  bool made_ = false;
};

struct HomeCase {
  const char* name;
  Home home;
};

void PrintTo(const HomeCase& c, std::ostream* out) { *out << c.name; }

class ShippedProgramHome : public ShippedProgram, public ::testing::WithParamInterface<HomeCase> {};

// The engine crashed at start-up on a home that names no folder; the program must start and
// run on any home, and neither make one nor write to one.
TEST_P(ShippedProgramHome, ItStartsAndRunsAndMakesOrWritesNoHome) {
  namespace fs = std::filesystem;
  const TemporaryFolder folder("orvando-faults-home");
  std::string home;
  bool unset_home = false;
  std::unique_ptr<HomelessUser> homeless;
  std::vector<std::string> argv{ORVANDO_E2E_PROGRAM};
  ChildProcess::Options options;
  // The XDG folders follow the home, as they do when the session names none of its own.
  options.unset_env = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
  // A relative home would be taken from where the program starts: here.
  options.working_dir = folder.path();
  switch (GetParam().home) {
    case Home::kMissing:
      // Its parent is missing too.
      home = folder.path() + "/ausente/casa";
      break;
    case Home::kEmpty:
      home = "";
      break;
    case Home::kRelative:
      home = "casa";
      break;
    case Home::kReadOnly: {
      home = folder.path() + "/casa";
      fs::create_directory(home);
      std::ofstream(home + "/nota.txt") << "de antes\n";
      if (geteuid() == 0) {
        // Permissions do not stop the superuser: the home is mounted read-only instead, in a
        // mount namespace of the program's own. The shell execs the program, which keeps the pid.
        argv = {"unshare",
                "--mount",
                "--propagation",
                "private",
                "sh",
                "-c",
                "mount -o bind,ro \"$0\" \"$0\" && exec \"$1\"",
                home,
                ORVANDO_E2E_PROGRAM};
      } else {
        fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
      }
      break;
    }
    case Home::kUnsetAndMissingInTheUsersEntry: {
      if (geteuid() != 0) {
        GTEST_SKIP() << "running the program as another user, whose entry names no folder, "
                        "needs root";
      }
      homeless = std::make_unique<HomelessUser>();
      home = homeless->home();
      unset_home = true;
      argv = homeless->RunAs(ORVANDO_E2E_PROGRAM);
      // The test's runtime folder and XDG folders are root's, of mode 0700: the program makes
      // its private runtime folder in the case's folder instead, which is the user's. It reaches
      // the site and the display through their sockets, open to every user.
      ASSERT_EQ(chown(folder.path().c_str(), homeless->uid(), homeless->gid()), 0)
          << std::strerror(errno);
      options.unset_env.push_back("XDG_RUNTIME_DIR");
      options.env["TMPDIR"] = folder.path();
      break;
    }
  }
  if (unset_home) {
    options.unset_env.push_back("HOME");
  } else {
    options.env["HOME"] = home;
  }
  const std::vector<std::string> root_before = Entries("/");
  program = std::make_unique<ChildProcess>(argv, options);
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &main))
      << "no main window; the program " << (program->Running() ? "still runs" : "has ended");
  if (homeless) {
    uid_t runs_as = 0;
    std::istringstream(ProcessStatusField(program->pid(), "Uid")) >> runs_as;
    EXPECT_EQ(runs_as, homeless->uid()) << "the program does not run as the user";
  }
  ExpectWebProcessesConfined(program->pid());
  KeyTo(main, "alt+t");
  EXPECT_TRUE(Requested(kTv));
  KeyTo(main, "alt+c");
  EXPECT_TRUE(WaitForWindow("Calendario Económico", 15s));
  ExitAndExpectAllGone(main, 5s);

  switch (GetParam().home) {
    case Home::kMissing:
    case Home::kEmpty:
    case Home::kRelative:
      EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{}) << "a home was made";
      break;
    case Home::kReadOnly:
      EXPECT_EQ(FilesBelow(home), std::vector<std::string>{home + "/nota.txt"});
      break;
    case Home::kUnsetAndMissingInTheUsersEntry:
      // Its private runtime folder went with it.
      EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{}) << "something was left behind";
      EXPECT_FALSE(fs::exists(home)) << "the home of the user's entry was made";
      break;
  }
  // Nor did the program take the top folder for a home.
  EXPECT_EQ(Entries("/"), root_before);
}

INSTANTIATE_TEST_SUITE_P(Homes, ShippedProgramHome,
                         ::testing::Values(HomeCase{"Missing", Home::kMissing},
                                           HomeCase{"Empty", Home::kEmpty},
                                           HomeCase{"Relative", Home::kRelative},
                                           HomeCase{"ReadOnly", Home::kReadOnly},
                                           HomeCase{"UnsetAndMissingInTheUsersEntry",
                                                    Home::kUnsetAndMissingInTheUsersEntry}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct EndingSignal {
  const char* name;
  int signal;
};

void PrintTo(const EndingSignal& s, std::ostream* out) { *out << s.name; }

class ShippedProgramSignal : public ShippedProgram,
                             public ::testing::WithParamInterface<EndingSignal> {};

// A session's end, a closed terminal and Ctrl+C end the program as Salir does, also in the
// middle of nested waits; it then dies of the signal, so that the sender learns how it ended.
TEST_P(ShippedProgramSignal, EndsItAsSalirDoesInsideNestedWaits) {
  const TemporaryFolder temporary("orvando-faults-tmp");
  ChildProcess::Options options;
  // Without a runtime folder from the session the program makes its own, which must go too.
  options.unset_env = {"XDG_RUNTIME_DIR"};
  options.env = {{"TMPDIR", temporary.path()}};
  program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &main)) << "no main window";
  ASSERT_EQ(Entries(temporary.path()).size(), 1u) << "the program made no runtime folder";
  // A section window open, and pages loading: the main window's, and inside its wait a second
  // section window's first page.
  KeyTo(main, "alt+i");
  ASSERT_TRUE(WaitForWindow("Información", 10s));
  server->Hold(kTv);
  KeyTo(main, "alt+t");
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting(kTv) > 0; }, 10s));
  const Command& brokers = Commands()[8];
  server->Hold(brokers.path);
  Give(main, brokers);
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting(brokers.path) > 0; }, 10s));

  SignalAndExpectAllGone(GetParam().signal);
  EXPECT_TRUE(WaitUntil([] { return WindowsOnScreen().empty(); }, 5s)) << "a window stayed";
  EXPECT_EQ(Entries(temporary.path()), std::vector<std::string>{})
      << "the runtime folder was left behind";
}

// Started under nohup, the program outlives the terminal it was started from.
TEST_F(ShippedProgram, StartedIgnoringSIGHUPItKeepsRunningOnIt) {
  program = std::make_unique<ChildProcess>(std::vector<std::string>{"nohup", ORVANDO_E2E_PROGRAM});
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &main)) << "no main window";
  ASSERT_EQ(kill(program->pid(), SIGHUP), 0);
  Pause(1s);
  EXPECT_TRUE(program->Running()) << "the program ended on the SIGHUP it was to ignore";
  ExitAndExpectAllGone(main, 5s);
}

INSTANTIATE_TEST_SUITE_P(Signals, ShippedProgramSignal,
                         ::testing::Values(EndingSignal{"SIGTERM", SIGTERM},
                                           EndingSignal{"SIGHUP", SIGHUP},
                                           EndingSignal{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

// What the pages store, in the session's runtime folder: a private folder of the run's own,
// which goes with the program, after Salir and after a signal alike.
class ShippedProgramStorage : public ShippedProgram,
                              public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(ShippedProgramStorage, ThePagesStorageIsPrivateAndGoesWithTheProgram) {
  namespace fs = std::filesystem;
  // The session's runtime folder, of mode 0700 as a session's is.
  const TemporaryFolder runtime("orvando-faults-runtime");
  auto storage = [&] {
    std::vector<std::string> found;
    for (const std::string& name : Entries(runtime.path())) {
      if (name.rfind("orvando-data-", 0) == 0) found.push_back(name);
    }
    return found;
  };
  ChildProcess::Options options;
  options.env = {{"XDG_RUNTIME_DIR", runtime.path()}};
  program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &main)) << "no main window";
  KeyTo(main, "alt+t");
  EXPECT_TRUE(Requested(kTv));
  const std::vector<std::string> made = storage();
  ASSERT_EQ(made.size(), 1u) << "the runtime folder holds no storage folder, or more than one";
  struct stat info {};
  ASSERT_EQ(stat((fs::path(runtime.path()) / made[0]).c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the storage folder is open to others";

  if (GetParam().signal == 0) {
    ExitAndExpectAllGone(main, 5s);
  } else {
    SignalAndExpectAllGone(GetParam().signal);
  }
  EXPECT_EQ(storage(), std::vector<std::string>{}) << "the storage folder was left behind";
}

INSTANTIATE_TEST_SUITE_P(Endings, ShippedProgramStorage,
                         ::testing::Values(EndingSignal{"Salir", 0},
                                           EndingSignal{"SIGTERM", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST_F(ShippedProgram, SalirAtRandomMomentsInsideNestedWaitsEndsEverythingWithinASecond) {
  SeededCase seeded;
  constexpr int kRounds = 5;
  for (int round = 1; round <= kRounds; ++round) {
    std::vector<Command> chain = Commands();
    std::shuffle(chain.begin(), chain.end(), seeded.random());
    chain.resize(static_cast<std::size_t>(seeded.Between(1, 4)));
    const int released = seeded.Between(0, static_cast<int>(chain.size()) - 1);
    const auto before_exit = seeded.Millis(0, 800);
    std::ostringstream plan;
    for (const Command& c : chain) plan << c.name << " ";
    plan << "inside each other; " << released << " let through; Salir " << before_exit.count()
         << " ms later";
    SCOPED_TRACE("round " + std::to_string(round) + ": " + plan.str());

    server->ResetAll();
    server->ClearLog();
    const unsigned long main = Start();
    ASSERT_NE(main, 0u);
    ExpectWebProcessesConfined(program->pid());
    // Each command waits on a held page, and the next one is given inside that wait.
    for (const Command& command : chain) {
      server->Hold(command.path);
      Give(main, command);
      ASSERT_TRUE(WaitUntil([&] { return server->Waiting(command.path) > 0; }, 10s))
          << command.name << " did not ask for its page";
    }
    // Some of the waits end, innermost first or not, before the exit.
    std::vector<Command> let_through(chain.begin(), chain.end());
    std::shuffle(let_through.begin(), let_through.end(), seeded.random());
    for (int i = 0; i < released; ++i) {
      server->Release(let_through[static_cast<std::size_t>(i)].path);
      Pause(seeded.Millis(0, 300));
    }
    Pause(before_exit);
    ASSERT_TRUE(program->Running()) << "the program ended by itself";
    ExitAndExpectAllGone(main, 1s);
    program.reset();
    if (HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------------------------

// The storm's length: ORVANDO_FAULT_STORM_SECONDS, 60 seconds when it is not set.
std::chrono::seconds StormLength() {
  if (const char* text = std::getenv("ORVANDO_FAULT_STORM_SECONDS")) {
    const long seconds = std::strtol(text, nullptr, 10);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return 60s;
}

// Where a click on the credits dialog's OK picture lands, from the dialog's own layout.
std::pair<int, int> OkPictureCentre(unsigned long dialog) {
  const CreditsImage* ok = nullptr;
  for (const CreditsImage& image : kCreditsImages) {
    if (image.name == "imgOk") ok = &image;
  }
  const Geometry client = WindowGeometry(dialog);
  // The picture lies inside the panel, behind its two-pixel border; it is 32 by 18 pixels.
  const int x = TwipsToPixels(kCredits.panel_left) + 2 + TwipsToPixels(ok->left) + 16;
  const int y = TwipsToPixels(kCredits.panel_top) + 2 + TwipsToPixels(ok->top) + 9;
  return {client.x + x, client.y + y};
}

// What a storm is given to: the shipped program, or its floor.
struct StormSubject {
  std::vector<std::string> argv;  // empty for the shipped program
  std::string main_title;
  bool has_credits;
};

StormSubject TheProgram() { return {{}, kMainTitle, true}; }

std::string PixelSize(const TwipRect& pane) {
  return std::to_string(TwipsToPixels(pane.width)) + "x" +
         std::to_string(TwipsToPixels(pane.height));
}

// The floor: a minimal program of the program's engine set-up that opens the program's pages
// in windows of the program's titles and pane sizes, each in a web process of its own, those
// of the screen's corner in the corner, for the same keys (see bench/reference_windows.cpp).
// It has no credits dialog.
StormSubject TheFloor(const std::string& root) {
  StormSubject floor{{ORVANDO_STORM_FLOOR, PixelSize(kMainWindow.pane) + "+0+0", root + kHome},
                     "Referencia ventanas",
                     false};
  for (const Command& command : Commands()) {
    std::string keys = std::string(command.strokes.front()).substr(std::strlen("alt+"));
    for (std::size_t i = 1; i < command.strokes.size(); ++i) keys += command.strokes[i];
    TwipRect pane = kMainWindow.pane;
    std::string corner;
    if (command.window) {
      for (const SectionRow& row : kSections) {
        if (row.caption != command.window) continue;
        pane = row.pane;
        if (row.placement == Placement::Corner) corner = "+0+0";
      }
      if (kSuggestions.caption == command.window) {
        pane = kSuggestions.pane;
        corner = "+0+0";
      }
    }
    floor.argv.insert(floor.argv.end(), {keys, command.window ? command.window : "-",
                                         PixelSize(pane) + corner, root + command.path});
  }
  return floor;
}

// A storm of input as a person (and a site) could give it: menu commands, windows closed, the
// credits dialog asked for and closed, pages delayed, held and let go, at random moments drawn
// from the case's seed. It begins with every window and every page shown once; its memory is
// read after its first sixth and at its end, each time in the same state: the site answering,
// everything asked for shown and closed again, the main window alone with the television page.
class ShippedProgram::Storm {
 public:
  // The memory the processes hold of their own, in kilobytes: the program (or the floor) with
  // every process it started, and the program's own process alone.
  struct Reading {
    long all = 0;
    long program = 0;
  };

  Storm(ShippedProgram& test, StormSubject subject, SeededCase& seeded)
      : test_(test), subject_(std::move(subject)), seeded_(seeded) {
    pages_ = {kHome, kTv, kRadio};
    for (const Command& command : Commands()) pages_.push_back(command.path);
  }

  unsigned long main() const { return main_; }

  // The whole storm, its length from StormLength(); the readings after its first round and at
  // its end.
  void Run(Reading* after_first, Reading* after_all) {
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(StormLength());
    std::cout << "[  STORM   ] " << length.count() / 1000 << " s (ORVANDO_FAULT_STORM_SECONDS)"
              << std::endl;
    Start();
    ASSERT_NE(main_, 0u);
    ShowEverythingOnce();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(StormUntil(Clock::now() + length / 6));
    *after_first = Settle();
    ASSERT_TRUE(StormUntil(Clock::now() + (length - length / 6)));
    *after_all = Settle();
    for (const auto& [kind, count] : tally_) {
      std::cout << "[  STORM   ] " << kind << ": " << count << std::endl;
    }
    ExpectStillAnswering();
  }

 private:
  // One kind of input. Each step draws one of the rows that apply to the screen as it is, each
  // as often as its weight says against the others that apply; a row without a condition
  // always applies.
  struct Input {
    const char* kind;  // for the log
    int weight;
    bool (Storm::*applies)() const;
    void (Storm::*act)();
  };

  static const std::vector<Input>& Inputs() {
    // A menu command is the most common input. The credits dialog is modal: while it is open
    // no menu command is given, and it is most often closed next, by either of its two ways.
    static const std::vector<Input> inputs{
        /* kind                             weight  applies when           what it does */
        {"credits closed by the close box", 30, &Storm::CreditsOpen, &Storm::CloseCreditsBox},
        {"credits closed by OK", 30, &Storm::CreditsOpen, &Storm::ClickCreditsOk},
        {"menu commands", 55, &Storm::CreditsClosed, &Storm::GiveCommand},
        {"credits asked for", 7, &Storm::HasCredits, &Storm::AskForCredits},
        {"windows closed", 18, &Storm::AWindowOpen, &Storm::CloseAWindow},
        {"pages delayed", 10, nullptr, &Storm::DelayAPage},
        {"pages held", 5, nullptr, &Storm::HoldAPage},
        {"pages let go", 5, &Storm::APageHeld, &Storm::LetAPageGo},
    };
    return inputs;
  }

  const Input& Draw() {
    const auto applies = [this](const Input& input) {
      return input.applies == nullptr || (this->*input.applies)();
    };
    int total = 0;
    for (const Input& input : Inputs()) total += applies(input) ? input.weight : 0;
    int dice = seeded_.Between(0, total - 1);
    for (const Input& input : Inputs()) {
      if (!applies(input)) continue;
      if (dice < input.weight) return input;
      dice -= input.weight;
    }
    throw std::logic_error("the weights do not add up");
  }

  void Start() {
    if (subject_.argv.empty()) {
      main_ = test_.Start();
      return;
    }
    test_.program = std::make_unique<ChildProcess>(subject_.argv);
    EXPECT_TRUE(WaitForWindow(subject_.main_title, 30s, &main_)) << "no main window";
  }

  // Every window and every page once, so that what the engine keeps of any of them (fonts,
  // images, its caches) is counted from the first reading on.
  void ShowEverythingOnce() {
    for (const Command& command : Commands()) {
      const int asked = test_.server->RequestCount(command.path);
      Give(main_, command);
      EXPECT_TRUE(test_.Requested(command.path, asked + 1)) << command.name << " asked for nothing";
      if (command.window) {
        EXPECT_TRUE(WaitForWindow(command.window, 15s)) << command.name;
      }
    }
    // The television and the radio play media. The engine's media framework takes several
    // plays to reach the memory it then keeps, so they are played a few more times.
    for (int play = 0; play < 4; ++play) {
      for (const Command& command : Commands()) {
        if (command.path != std::string(kTv) && command.path != std::string(kRadio)) continue;
        const int asked = test_.server->RequestCount(command.path);
        Give(main_, command);
        EXPECT_TRUE(test_.Requested(command.path, asked + 1))
            << command.name << " asked for nothing";
        Pause(1500ms);
      }
    }
    if (!subject_.has_credits) return;
    KeyTo(main_, "alt+o");
    Pause(300ms);
    KeyTo(main_, "c");
    unsigned long credits = 0;
    ASSERT_TRUE(WaitForWindow(kCreditsTitle, 15s, &credits)) << "no credits dialog";
    const auto [ok_x, ok_y] = OkPictureCentre(credits);
    ClickAt(ok_x, ok_y);
    ASSERT_TRUE(WaitUntil([] { return SearchWindowsByName(kCreditsTitle).empty(); }, 10s))
        << "OK did not close the credits dialog";
  }

  // Storms until the deadline; false when the program ended or a window showed twice.
  bool StormUntil(Clock::time_point until) {
    screen_ = WindowsOnScreen(subject_.main_title);
    while (Clock::now() < until) {
      const Input& input = Draw();
      ++tally_[input.kind];
      try {
        (this->*input.act)();
      } catch (const std::runtime_error&) {
        // A window that went away meanwhile, or one the dialog keeps from taking focus.
        ++refused_;
      }
      ++actions_;
      if (!test_.program->Running()) {
        ADD_FAILURE() << "the program ended during the storm, after " << actions_ << " actions";
        return false;
      }
      Pause(seeded_.Millis(0, 200));
      screen_ = WindowsOnScreen(subject_.main_title);
      for (const auto& [title, ids] : screen_) {
        if (ids.size() > 1) {
          ADD_FAILURE() << "the window \"" << title << "\" is open " << ids.size()
                        << " times, after " << actions_ << " actions";
          return false;
        }
      }
    }
    return true;
  }

  // Brings the subject to the same state each time, then reads its memory. A window whose
  // page the storm held or delayed is still loading, out of sight, when the storm stops, and
  // shows itself once its page comes: what shows is closed again until nothing but the main
  // window is on the screen and nothing loads out of sight either, which is when the main
  // window's web process is the only one. (A window closed last takes a moment to take its web
  // process with it: the state counts once seen three times in a row.) A web process more for
  // longer than a page wait's bound is a window or a view that its closing did not free.
  Reading Settle() {
    test_.server->ResetAll();
    held_.clear();
    const pid_t root = test_.program->pid();
    int in_a_row = 0;
    const bool settled = WaitUntil(
        [&] {
          bool others = false;
          for (const auto& [title, ids] : WindowsOnScreen(subject_.main_title)) {
            if (title == subject_.main_title) continue;
            others = true;
            for (unsigned long id : ids) CloseWindow(id);
          }
          in_a_row = !others && WebProcesses(root).size() == 1 ? in_a_row + 1 : 0;
          return in_a_row == 3;
        },
        kLoadBound + 15s, 500ms);
    EXPECT_TRUE(settled) << "with nothing but the main window on the screen, "
                         << WebProcesses(root).size() << " web processes still run:\n"
                         << DescribeProcesses(WebProcesses(root));
    const int tv = test_.server->RequestCount(kTv);
    KeyTo(main_, "alt+t");
    EXPECT_TRUE(test_.Requested(kTv, tv + 1)) << "Tv did not answer after the storm";
    Pause(3s);
    // The least of a few readings: the engine frees memory in its own time.
    Reading least = Read();
    for (int i = 0; i < 4; ++i) {
      Pause(500ms);
      const Reading now = Read();
      least.all = std::min(least.all, now.all);
      least.program = std::min(least.program, now.program);
    }
    std::cout << "[  STORM   ] " << actions_ << " actions so far, " << refused_ << " refused; "
              << least.all << " kB of its own, " << least.program
              << " kB of them in its main process (" << PssKilobytes(test_.ProgramAndHelpers())
              << " kB with its share of the libraries); by process:";
    for (pid_t pid : test_.ProgramAndHelpers()) {
      const long own = OwnPssKilobytes({pid});
      if (own >= 1024) std::cout << " " << ProcessName(pid) << " " << own;
    }
    std::cout << std::endl;
    // Nothing came meanwhile: the readings are of the state the storm was brought to.
    std::vector<std::string> late;
    for (const auto& [title, ids] : WindowsOnScreen(subject_.main_title)) {
      if (title != subject_.main_title) late.push_back(title);
    }
    EXPECT_EQ(late, std::vector<std::string>{}) << "windows showed after the storm had settled";
    EXPECT_EQ(WebProcesses(root).size(), 1u) << "web processes started after the storm had settled";
    return least;
  }

  Reading Read() {
    return {OwnPssKilobytes(test_.ProgramAndHelpers()), OwnPssKilobytes({test_.program->pid()})};
  }

  // It still answers, one window of each at most, the pages ran confined.
  void ExpectStillAnswering() {
    KeyTo(main_, "alt+i");
    EXPECT_TRUE(WaitForWindow("Información", 15s)) << "Info did not open after the storm";
    for (const auto& [title, ids] : WindowsOnScreen(subject_.main_title)) {
      EXPECT_EQ(ids.size(), 1u) << title;
    }
    EXPECT_EQ(SearchWindowsByName(subject_.main_title).size(), 1u);
    ExpectWebProcessesConfined(test_.program->pid());
  }

  bool HasCredits() const { return subject_.has_credits; }
  bool CreditsOpen() const { return screen_.count(kCreditsTitle) > 0; }
  bool CreditsClosed() const { return !CreditsOpen(); }
  bool AWindowOpen() const { return !OpenWindows().empty(); }
  bool APageHeld() const { return !held_.empty(); }

  // The windows on the screen that the storm may close: all but the main window and the
  // credits dialog.
  std::vector<unsigned long> OpenWindows() const {
    std::vector<unsigned long> open;
    for (const auto& [title, ids] : screen_) {
      if (title == subject_.main_title || title == kCreditsTitle) continue;
      open.insert(open.end(), ids.begin(), ids.end());
    }
    return open;
  }

  void CloseCreditsBox() { CloseWindow(screen_.at(kCreditsTitle).front()); }
  void ClickCreditsOk() {
    const auto [x, y] = OkPictureCentre(screen_.at(kCreditsTitle).front());
    ClickAt(x, y);
  }
  void GiveCommand() { Give(main_, seeded_.Pick(Commands())); }
  void AskForCredits() {
    KeyTo(main_, "alt+o");
    Pause(seeded_.Millis(50, 300));
    KeyTo(main_, "c");
  }
  void CloseAWindow() { CloseWindow(seeded_.Pick(OpenWindows())); }
  void DelayAPage() { test_.server->Delay(seeded_.Pick(pages_), seeded_.Millis(0, 1500)); }
  void HoldAPage() {
    held_.push_back(seeded_.Pick(pages_));
    test_.server->Hold(held_.back());
  }
  void LetAPageGo() {
    test_.server->Release(held_.back());
    held_.pop_back();
  }

  ShippedProgram& test_;
  StormSubject subject_;
  SeededCase& seeded_;
  unsigned long main_ = 0;
  std::vector<std::string> pages_;
  std::vector<std::string> held_;
  std::map<std::string, std::vector<unsigned long>> screen_;
  std::map<std::string, int> tally_;  // what was done, by kind, for the log
  int actions_ = 0;
  int refused_ = 0;  // input the program's state did not let through (a modal dialog, say)
};

// The seed in every failure's message, with the way to give the same input again.
std::string SeedTrace(const SeededCase& seeded) {
  return "seed " + std::to_string(seeded.seed()) + ", given again by " +
         RerunCommand(seeded.seed());
}

// What the program's memory may grow by from the storm's first round to its end (less is no
// fault): twice the most that the floor's grew by under the same storm on this kind of machine,
// the second half a margin for what the program adds of its own (its menus, its page waits,
// its handling of what a page asks for) and for the noise of the readings. The program's own
// process has a bound of its own, the sharp one: all the processes together carry what the
// engine's web process keeps of the pages in its own way and time, which the floor shows too.
// A window or a view that outlives its closing fails the case before either, in the settling.
constexpr long kStormOwnProcessGrowthKilobytes = 4608;
constexpr long kStormGrowthKilobytes = 104448;

TEST_F(ShippedProgram, AStormOfInputLeavesItAnsweringWithOneWindowEachAndNoGrowingMemory) {
  SeededCase seeded;
  SCOPED_TRACE(SeedTrace(seeded));
  Storm storm(*this, TheProgram(), seeded);
  Storm::Reading after_first, after_all;
  storm.Run(&after_first, &after_all);
  if (HasFatalFailure()) return;
  EXPECT_LE(after_all.program - after_first.program, kStormOwnProcessGrowthKilobytes)
      << "the program's own process after the first round " << after_first.program
      << " kB, after the storm " << after_all.program << " kB";
  EXPECT_LE(after_all.all - after_first.all, kStormGrowthKilobytes)
      << "all its processes after the first round " << after_first.all << " kB, after the storm "
      << after_all.all << " kB";
  ExitAndExpectAllGone(storm.main(), 5s);
}

// The floor under the same storm, for the bound above: not part of the suite (run it with
// --gtest_also_run_disabled_tests); it prints what the floor's memory grew by.
TEST_F(ShippedProgram, DISABLED_TheFloorUnderTheSameStormAnswersAndFreesItsWindows) {
  SeededCase seeded;
  SCOPED_TRACE(SeedTrace(seeded));
  Storm storm(*this, TheFloor(server->root()), seeded);
  Storm::Reading after_first, after_all;
  storm.Run(&after_first, &after_all);
  if (HasFatalFailure()) return;
  std::cout << "[  FLOOR   ] grew by " << after_all.all - after_first.all << " kB ("
            << after_first.all << " to " << after_all.all << "), its main process by "
            << after_all.program - after_first.program << " kB" << std::endl;
  ExitAndExpectAllGone(storm.main(), 5s);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  return orvando::testing::RunGuiTests(argc, argv, ORVANDO_TEST_PORT);
}
