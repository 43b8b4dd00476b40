// The shipped program, started as a process of its own, on what it needs from the system: a
// runtime folder with no room left (a small tmpfs the case mounts in a mount namespace of the
// program's own), a low limit of open files, and an X server that ends under it. The program
// says what it lacks in a message box of its own and on its standard error and ends, or runs
// on; and when the display goes, it leaves nothing of its run behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fault_support.h"
#include "folders.h"
#include "proc_info.h"
#include "shipped_program.h"
#include "virtual_display.h"

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kHome = "/forex/Plimsa/index.html";
// The title of the program's message boxes.
constexpr const char* kMessageTitle = "Orvando";

// The main menu's commands that open a window of their own, with the keys that give each one.
struct WindowCommand {
  const char* name;
  std::vector<const char*> strokes;
  const char* title;
};

const std::vector<WindowCommand>& WindowCommands() {
  static const std::vector<WindowCommand> commands{
      {"Calendario", {"alt+c"}, "Calendario Económico"},
      {"Info", {"alt+i"}, "Información"},
      {"Sugerencias", {"alt+o", "s"}, "Sugerencias"},
      {"Novedades", {"alt+o", "n"}, "Novedades"},
      {"Youtube", {"alt+o", "y"}, "Youtube Relax"},
      {"Concursos", {"alt+o", "o"}, "Concursos"},
      {"Brokers", {"alt+o", "b"}, "Brokers"},
      {"Redes", {"alt+o", "r"}, "Redes Sociales"},
  };
  return commands;
}

// The names in a folder.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StartNeeds : public ShippedProgramTest {
 protected:
  // Starts argv, the program last in it, with its standard output and error in a file.
  void LaunchLogged(const std::vector<std::string>& argv, ChildProcess::Options options = {}) {
    options.output_path = output_.path() + "/salida.txt";
    program = std::make_unique<ChildProcess>(argv, options);
  }
  std::string Output() const { return FileText(output_.path() + "/salida.txt"); }

  static void Give(unsigned long main, const WindowCommand& command) {
    for (std::size_t i = 0; i < command.strokes.size(); ++i) {
      if (i > 0) Pause(300ms);
      KeyTo(main, command.strokes[i]);
    }
  }

  // The message box is on the screen within the bound, the program says the text on its
  // standard error as well, and it ends with status 1 once the box's button is pressed.
  void ExpectSaysAndEnds(std::chrono::milliseconds within, const std::string& text) {
    unsigned long box = 0;
    ASSERT_TRUE(WaitForWindow(kMessageTitle, within, &box))
        << "no message box within " << within.count() << " ms; the program "
        << (program->Running() ? "still runs" : "has ended") << "; it wrote:\n"
        << Output();
    EXPECT_TRUE(program->Running()) << "the program ended without waiting for the person";
    EXPECT_NE(Output().find(text), std::string::npos)
        << "its standard error does not say \"" << text << "\"; it wrote:\n"
        << Output();
    const std::vector<pid_t> helpers = DescendantPids(program->pid());
    KeyTo(box, "Return");
    int status = 0;
    ASSERT_TRUE(program->WaitExit(10s, &status)) << "the program did not end after Aceptar";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_TRUE(WaitUntil([&] { return StillRunning(helpers).empty(); }, 5s))
        << "engine processes outlived the program:\n"
        << DescribeProcesses(StillRunning(helpers));
    EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
  }

  TemporaryFolder output_{"orvando-faults-output"};
};

// ---------------------------------------------------------------------------------------------

// The sandbox writes a note in the runtime folder for every web process it starts; on a full
// one no page came, and every window showed after the loader's bound, empty, without a word.
TEST_F(StartNeeds, OnAFullRuntimeFolderItSaysSoAndEnds) {
  const TemporaryFolder folder("orvando-faults-full");
  const std::string runtime = folder.path() + "/ejecucion";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // A tmpfs of its own over the folder, in a mount namespace of the program's own, filled up.
  const CommandResult can_mount =
      RunCommand({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                  "mount -t tmpfs -o size=64k tmpfs \"$0\"", runtime});
  if (!can_mount.ok()) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << can_mount.err;
  }
  ChildProcess::Options options;
  options.env = {{"XDG_RUNTIME_DIR", runtime}};
  // The shell execs the program, which keeps the pid.
  LaunchLogged({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                "mount -t tmpfs -o size=256k,mode=0700 tmpfs \"$0\" && "
                "{ cat /dev/zero > \"$0/relleno\" 2>/dev/null; exec \"$1\"; }",
                runtime, ORVANDO_E2E_PROGRAM},
               options);
  ExpectSaysAndEnds(5s, "No queda espacio en la carpeta de ejecución (" + runtime + ")");
  EXPECT_TRUE(SearchWindowsByName(kMainTitle).empty());
  EXPECT_FALSE(server->WaitForRequest(kHome, 0ms)) << "the program went on to its home page";
}

// ---------------------------------------------------------------------------------------------

// Under the usual soft limit of open files, a program with a window open per web process ran
// out of them: the limit's start of a process failed inside the toolkit's library, which
// ended the program with SIGABRT and no word, as it opened its eighth window.
TEST_F(StartNeeds, UnderASoftFileLimitOf64ItOpensEveryWindow) {
  LaunchLogged({"prlimit", "--nofile=64:4096", ORVANDO_E2E_PROGRAM});
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &main)) << "no main window";
  for (const WindowCommand& command : WindowCommands()) {
    Give(main, command);
    ASSERT_TRUE(WaitForWindow(command.title, 15s))
        << command.name << " did not open; the program "
        << (program->Running() ? "still runs" : "has ended") << "; it wrote:\n"
        << Output();
  }
  for (const WindowCommand& command : WindowCommands()) {
    EXPECT_EQ(SearchWindowsByName(command.title).size(), 1u) << command.name;
  }
  KeyTo(main, "alt+s");
  int status = 0;
  ASSERT_TRUE(program->WaitExit(10s, &status)) << "Salir did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Where the system allows no more than 64 files even to a program that asks, the windows open
// while there are files for them, and then the program says why it cannot go on.
TEST_F(StartNeeds, UnderAHardFileLimitOf64ItSaysSoInsteadOfAborting) {
  LaunchLogged({"prlimit", "--nofile=64:64", ORVANDO_E2E_PROGRAM});
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(kMainTitle, 30s, &main)) << "no main window";
  bool said = false;
  for (const WindowCommand& command : WindowCommands()) {
    Give(main, command);
    ASSERT_TRUE(WaitUntil(
        [&] {
          said = !SearchWindowsByName(kMessageTitle).empty();
          return said || !SearchWindowsByName(command.title).empty() || !program->Running();
        },
        15s))
        << command.name << " neither opened nor brought a message";
    ASSERT_TRUE(program->Running())
        << "the program ended by itself at " << command.name << "; it wrote:\n"
        << Output();
    if (said) break;
  }
  ASSERT_TRUE(said) << "every window opened with 64 files: the limit no longer shows the fault";
  ExpectSaysAndEnds(5s, "El sistema no deja a Orvando abrir más archivos (su límite es de 64 ");
}

// ---------------------------------------------------------------------------------------------

// Started where there is no display (a terminal outside the desktop's session), the toolkit
// ended the program at once with its own English line, and the private runtime folder the
// program had made stayed in the temporary folder.
TEST_F(StartNeeds, WithoutADisplayItSaysSoInSpanishAndLeavesNothing) {
  const TemporaryFolder temporary("orvando-faults-no-display");
  ChildProcess::Options options;
  options.env = {{"TMPDIR", temporary.path()}};
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
  LaunchLogged({ORVANDO_E2E_PROGRAM}, options);
  int status = 0;
  ASSERT_TRUE(program->WaitExit(10s, &status)) << "the program waits without a display";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_NE(Output().find("Orvando: No se puede abrir la pantalla"), std::string::npos)
      << "it wrote:\n"
      << Output();
  EXPECT_EQ(Output().find("cannot open display"), std::string::npos) << Output();
  EXPECT_EQ(Entries(temporary.path()), std::vector<std::string>{})
      << "the run left its private runtime folder";
  EXPECT_EQ(server->RequestCount(kHome), 0) << "the site was asked for a page no window can show";
  EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------

// The network namespace this process started in, kept open before the process takes one of
// its own for the program's site; -1 until main has opened it.
int first_network = -1;

// An X server of the case's own, without a window manager, for a program to lose. Servers pick
// their display number by trying to listen on it, which inside the network namespace of this
// process (a free loopback port for the program's site) they always could, and would take a
// number another run's server holds: the server starts in the network this process started
// in. Clients reach it through its socket file.
class OwnXServer {
 public:
  explicit OwnXServer(const std::string& log_dir) {
    std::vector<std::string> argv;
    ChildProcess::Options options;
    const std::string first = "/proc/self/fd/" + std::to_string(first_network);
    std::error_code error;
    if (first_network < 0) throw std::runtime_error("the first network namespace is not known");
    if (fs::read_symlink("/proc/self/ns/net", error) != fs::read_symlink(first, error)) {
      argv = {"nsenter", "--net=" + first};
      options.inherit_fds.push_back(first_network);
    }
    if (error) throw std::runtime_error("cannot read the network namespaces: " + error.message());
    int number_pipe[2];
    if (pipe2(number_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    for (const std::string& word :
         {std::string("Xvfb"), std::string("-displayfd"), std::to_string(number_pipe[1]),
          std::string("-screen"), std::string("0"), std::string("1280x1024x24"),
          std::string("-nolisten"), std::string("tcp")}) {
      argv.push_back(word);
    }
    options.inherit_fds.push_back(number_pipe[1]);
    options.output_path = log_dir + "/xvfb.log";
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    try {
      server_ = std::make_unique<ChildProcess>(argv, options);
    } catch (...) {
      close(number_pipe[0]);
      close(number_pipe[1]);
      throw;
    }
    close(number_pipe[1]);
    std::string number;
    WaitUntil(
        [&] {
          char buffer[16];
          const ssize_t got = read(number_pipe[0], buffer, sizeof buffer);
          if (got > 0) number.append(buffer, static_cast<std::size_t>(got));
          return got <= 0 || number.find('\n') != std::string::npos;
        },
        20s, 10ms);
    close(number_pipe[0]);
    std::erase_if(number, [](char c) { return c < '0' || c > '9'; });
    if (number.empty()) {
      throw std::runtime_error("the X server named no display: " + FileText(log_dir + "/xvfb.log"));
    }
    display_ = ":" + number;
  }

  const std::string& display() const { return display_; }
  bool Running() { return server_->Running(); }
  // Ends the server at once, as a crash would.
  void Kill() {
    kill(server_->pid(), SIGKILL);
    server_->WaitExit(5s);
  }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

// A case's own runtime and temporary folders, and the environment that gives the program the
// runtime folder as the session's, or none (it then makes a private one in the temporary
// folder).
struct RunPlaces {
  RunPlaces(const char* name, bool session_runtime)
      : folder(name),
        runtime(folder.path() + "/ejecucion"),
        temporary(folder.path() + "/temporal") {
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directory(temporary);
    options.env = {{"TMPDIR", temporary}};
    if (session_runtime) {
      options.env["XDG_RUNTIME_DIR"] = runtime;
    } else {
      options.unset_env = {"XDG_RUNTIME_DIR"};
    }
  }

  const TemporaryFolder folder;
  const std::string runtime;
  const std::string temporary;
  ChildProcess::Options options;
};

// Where the program keeps its run: the session's runtime folder, or a private one it makes in
// the temporary folder when the session gives none; and when the X server goes.
struct DisplayLossCase {
  const char* name;
  bool session_runtime;
  bool during_home_wait;  // while the program waits for its home page, inside its start
};

void PrintTo(const DisplayLossCase& c, std::ostream* out) { *out << c.name; }

class StartNeedsDisplayLoss : public StartNeeds,
                              public ::testing::WithParamInterface<DisplayLossCase> {};

// GDK ends the program from its handler of the broken connection at once, where nothing of the
// program's ran: the pages' stored data stayed in the runtime folder, and a private runtime
// folder in the temporary folder.
TEST_P(StartNeedsDisplayLoss, TheXServerEndedLeavesNothingOfTheRunBehind) {
  const DisplayLossCase& c = GetParam();
  RunPlaces places("orvando-faults-display", c.session_runtime);
  const auto x = std::make_unique<OwnXServer>(places.folder.path());
  const std::string& runtime = places.runtime;
  const std::string& temporary = places.temporary;
  ChildProcess::Options& options = places.options;
  options.env["DISPLAY"] = x->display();
  auto stored_data = [&] {
    std::vector<std::string> found;
    for (const std::string& name : Entries(runtime)) {
      if (name.rfind("orvando-data-", 0) == 0) found.push_back(name);
    }
    return found;
  };
  if (c.during_home_wait) server->Hold(kHome);
  LaunchLogged({ORVANDO_E2E_PROGRAM}, options);
  if (c.during_home_wait) {
    ASSERT_TRUE(WaitUntil([&] { return server->Waiting(kHome) > 0; }, 30s))
        << "the program never asked for its home page";
  } else {
    ChildProcess::Options on_display;
    on_display.env = {{"DISPLAY", x->display()}};
    const CommandResult shown =
        RunCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Orvando v1\\.0$"},
                   30s, on_display);
    ASSERT_TRUE(shown.ok()) << "no main window on the case's display: " << shown.err;
    ASSERT_TRUE(server->WaitForRequest("/forex/Plimsa/estilo.css", 10s));
  }
  ASSERT_TRUE(program->Running());
  if (c.session_runtime) {
    ASSERT_EQ(stored_data().size(), 1u) << "no stored data in the runtime folder to lose";
  } else {
    ASSERT_EQ(Entries(temporary).size(), 1u) << "no private runtime folder";
  }
  const std::vector<pid_t> helpers = DescendantPids(program->pid());
  ASSERT_FALSE(helpers.empty()) << "the program started no engine process";

  x->Kill();
  int status = 0;
  ASSERT_TRUE(program->WaitExit(10s, &status)) << "the program outlived its display";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
      << "status " << status << ": the end for want of a display is no success";
  EXPECT_TRUE(WaitUntil([&] { return StillRunning(helpers).empty(); }, 5s))
      << "engine processes outlived the program:\n"
      << DescribeProcesses(StillRunning(helpers));
  EXPECT_EQ(stored_data(), std::vector<std::string>{}) << "the pages' stored data was left behind";
  EXPECT_EQ(Entries(temporary), std::vector<std::string>{})
      << "something was left in the temporary folder";
  EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Endings, StartNeedsDisplayLoss,
    ::testing::Values(DisplayLossCase{"SessionRuntimeFolder", true, false},
                      DisplayLossCase{"PrivateRuntimeFolder", false, false},
                      DisplayLossCase{"PrivateRuntimeFolderDuringTheHomePagesWait", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

// A run that ends without its own end, killed or ended by the toolkit at once when its Wayland
// display goes, leaves its folders where it kept them. The next start removes them, and never
// the folders of a run that still lives.
class StartNeedsLeftRun : public StartNeeds, public ::testing::WithParamInterface<bool> {};

TEST_P(StartNeedsLeftRun, AKilledRunsFoldersGoWithTheNextStartAndALivingRunsStay) {
  const bool session_runtime = GetParam();
  const RunPlaces places("orvando-faults-left", session_runtime);
  const std::string& runtime = places.runtime;
  const std::string& temporary = places.temporary;
  const ChildProcess::Options& options = places.options;
  // The runs' folders: the pages' stored data and the engine's module folder in the session's
  // runtime folder, or each run's private runtime folder, which holds both, in the temporary
  // folder.
  auto runs = [&] {
    std::set<std::string> found;
    for (const std::string& name : Entries(session_runtime ? runtime : temporary)) {
      if (!session_runtime || name.rfind("orvando-data-", 0) == 0 ||
          name.rfind("orvando-web-process-", 0) == 0) {
        found.insert(name);
      }
    }
    return found;
  };
  const std::size_t per_run = session_runtime ? 2 : 1;
  // Starts a run and returns the folders it made.
  auto start = [&](std::unique_ptr<ChildProcess>& run) {
    const std::set<std::string> before = runs();
    run = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
    std::set<std::string> made;
    WaitUntil(
        [&] {
          made.clear();
          for (const std::string& name : runs()) {
            if (!before.count(name)) made.insert(name);
          }
          return made.size() >= per_run;
        },
        30s);
    return made;
  };

  std::unique_ptr<ChildProcess> living, killed;
  const std::set<std::string> living_folders = start(living);
  ASSERT_EQ(living_folders.size(), per_run) << "the first run did not make its folders";
  const std::set<std::string> killed_folders = start(killed);
  ASSERT_EQ(killed_folders.size(), per_run) << "the second run did not make its folders";
  ASSERT_TRUE(server->WaitForRequest(kHome, 30s, 2)) << "the runs never asked for the home page";
  const std::vector<pid_t> helpers = DescendantPids(killed->pid());
  kill(killed->pid(), SIGKILL);
  ASSERT_TRUE(killed->WaitExit(10s));
  ASSERT_TRUE(WaitUntil([&] { return StillRunning(helpers).empty(); }, 10s))
      << "the killed run's engine processes outlived it:\n"
      << DescribeProcesses(StillRunning(helpers));
  for (const std::string& name : killed_folders) {
    ASSERT_TRUE(runs().count(name)) << "the killed run left nothing to remove";
  }

  const std::set<std::string> next_folders = start(program);
  ASSERT_EQ(next_folders.size(), per_run) << "the next run did not make its folders";
  std::set<std::string> expected = living_folders;
  expected.insert(next_folders.begin(), next_folders.end());
  EXPECT_TRUE(WaitUntil([&] { return runs() == expected; }, 10s))
      << "the killed run's folders are still there, or a living run's went";
  EXPECT_TRUE(living->Running());
  for (const std::string& name : living_folders) {
    EXPECT_TRUE(fs::exists((session_runtime ? runtime : temporary) + "/" + name)) << name;
  }
  EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Endings, StartNeedsLeftRun, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SessionRuntimeFolder" : "PrivateRuntimeFolder");
});

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  orvando::testing::first_network = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  return orvando::testing::RunGuiTests(argc, argv, ORVANDO_TEST_PORT);
}
