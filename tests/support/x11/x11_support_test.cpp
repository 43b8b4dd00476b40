// Tests of the GUI test harness itself: if the harness misreports a window, a key or a process,
// every GUI test built on it reports nonsense, so each piece is checked against an independent
// witness (the X utilities, the toolkit's own view, the kernel's clocks).

#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glibmm/main.h>

#include "folders.h"
#include "gtk_pump.h"
#include "process_tools.h"
#include "virtual_display.h"
#include "x_session.h"
#include "x_watch.h"
#include "xdo.h"

// Last: it brings Xlib, whose macros (None, Status, Bool) clash with names in the headers above.
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;
namespace ot = orvando::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads the raw bytes through stream iterators, so line ends and UTF-8 text arrive unchanged. A
// file that cannot be opened gives an empty string instead of an error, and the caller notices it
// by the text that is missing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An unset variable and an empty one both come back as "", so a comparison with "" cannot tell
// them apart. Where that difference matters, let a child shell test it, as the environment test
// below does with HOME.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Kills, by pid, what a shell child started in the background, so no sleeper outlives the test.
void KillDescendants(pid_t root) {
  // The list is complete before the first signal goes out, so killing a parent cannot hide its
  // children from this loop. The root itself is not in the list; its ChildProcess object kills and
  // collects it.
  for (pid_t pid : ot::DescendantPids(root)) kill(pid, SIGKILL);
}

// A multiset, because several processes may share a name and the order of pids says nothing about
// who started first. A process that ends between the listing and this lookup adds an empty name,
// so an exact comparison fails and a surrounding WaitUntil tries again.
std::multiset<std::string> Names(const std::vector<pid_t>& pids) {
  std::multiset<std::string> names;
  for (pid_t pid : pids) names.insert(ot::ProcessName(pid));
  return names;
}

// ---------------------------------------------------------------------------------------------
// The virtual display and the temporary home.

TEST(VirtualDisplayTest, DisplayAnswersWithTheRequestedScreenAndAWindowManager) {
  ot::VirtualDisplay* display = ot::VirtualDisplay::Get();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(Env("DISPLAY"), display->display());
  EXPECT_EQ(display->display().rfind(':', 0), 0u) << display->display();

  const ot::CommandResult info = ot::RunCommand({"xdpyinfo"});
  ASSERT_TRUE(info.ok()) << info.err;
  EXPECT_THAT(info.out, HasSubstr("1280x1024 pixels"));
  EXPECT_THAT(info.out, HasSubstr("depth of root window:    24 planes"));

  // The manager's check window names itself and carries the manager's name.
  const ot::CommandResult root = ot::RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
  ASSERT_TRUE(root.ok()) << root.err;
  const auto hash = root.out.find('#');
  ASSERT_NE(hash, std::string::npos) << root.out;
  // The id starts two characters after the '#', past the blank, and runs to the end of the line.
  // For "window id # 0x40000a\n" with the '#' at h, the id begins at h + 2, the newline is at h +
  // 10, and the length is 8. Without a newline, substr stops at the end of the text.
  const std::string check_window = root.out.substr(hash + 2, root.out.find('\n') - hash - 2);
  const ot::CommandResult check =
      ot::RunCommand({"xprop", "-id", check_window, "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME"});
  ASSERT_TRUE(check.ok()) << check.err;
  // The check window must carry the same property pointing at itself. A property left on the root
  // window by a manager that has gone would name a window that no longer answers.
  EXPECT_THAT(check.out, HasSubstr("window id # " + check_window));
  EXPECT_THAT(check.out, HasSubstr("\"Openbox\""));
}

TEST(VirtualDisplayTest, HomeAndEveryXdgDirectoryAreFreshAndInsideTheTemporaryHome) {
  ot::VirtualDisplay* display = ot::VirtualDisplay::Get();
  ASSERT_NE(display, nullptr);
  const std::string home = display->home();
  EXPECT_EQ(home.rfind("/tmp/", 0), 0u) << home;
  EXPECT_EQ(Env("HOME"), home);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR"}) {
    SCOPED_TRACE(name);
    const std::string dir = Env(name);
    // The slash after home matters: a sibling directory whose name merely begins with the home's
    // name would pass a comparison without it. Searching with rfind from position 0 tests for a
    // prefix and looks no further.
    EXPECT_EQ(dir.rfind(home + "/", 0), 0u) << dir;
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
  }
  EXPECT_EQ(Env("XDG_RUNTIME_DIR"), display->runtime_dir());
  struct stat runtime {};
  ASSERT_EQ(stat(Env("XDG_RUNTIME_DIR").c_str(), &runtime), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions of owner,
  // group and others.
  EXPECT_EQ(runtime.st_mode & 0777, 0700u);
  // The logs of the server and the window manager are kept apart from what the tests inspect.
  EXPECT_EQ(display->harness_dir().rfind(home, 0), std::string::npos) << display->harness_dir();
  EXPECT_TRUE(fs::exists(display->harness_dir() + "/openbox.log"));
  EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), "");
}

TEST(VirtualDisplayTest, FilesUnderHomeListsWhatIsWrittenAndForgetsWhatIsRemoved) {
  ot::VirtualDisplay* display = ot::VirtualDisplay::Get();
  ASSERT_NE(display, nullptr);
  // What the toolkit or earlier tests have already left in the home is the baseline, so the checks
  // below count differences and not absolute numbers.
  const std::vector<std::string> before = display->FilesUnderHome();

  const fs::path nested = fs::path(Env("XDG_DATA_HOME")) / "orvando" / "sesión" / "prueba.txt";
  const fs::path hidden = fs::path(display->home()) / ".oculto";
  const fs::path empty_dir = fs::path(Env("XDG_CACHE_HOME")) / "vacío";
  fs::create_directories(nested.parent_path());
  fs::create_directories(empty_dir);
  std::ofstream(nested) << "datos";
  // Writing an empty string still creates the file, so this one has no content. It checks that a
  // hidden, empty file is listed too.
  std::ofstream(hidden) << "";

  const std::vector<std::string> during = display->FilesUnderHome();
  // Two files were added, nested and hidden. The directories made on the way (orvando, sesión,
  // vacío) must not count, or the difference would be five.
  EXPECT_EQ(during.size(), before.size() + 2);
  EXPECT_NE(std::find(during.begin(), during.end(), nested.string()), during.end());
  EXPECT_NE(std::find(during.begin(), during.end(), hidden.string()), during.end());
  EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
  EXPECT_EQ(std::find(during.begin(), during.end(), empty_dir.string()), during.end());

  fs::remove_all(fs::path(Env("XDG_DATA_HOME")) / "orvando");
  fs::remove(hidden);
  fs::remove(empty_dir);
  EXPECT_EQ(display->FilesUnderHome(), before);
}

TEST(TemporaryFolderTest, IsPrivateAndGoesWithEverythingInItUnlessKept) {
  // The parent folder is declared first and so destroyed last. It holds the folder that is
  // deliberately kept further down, which therefore disappears with it and leaves nothing in /tmp.
  const ot::TemporaryFolder parent("orvando-x11-test");
  std::string gone;
  {
    const ot::TemporaryFolder folder("carpeta", parent.path());
    gone = folder.path();
    EXPECT_EQ(fs::path(gone).parent_path(), fs::path(parent.path()));
    EXPECT_EQ(fs::path(gone).filename().string().rfind("carpeta-", 0), 0u) << gone;
    struct stat info {};
    ASSERT_EQ(stat(gone.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::create_directories(fs::path(gone) / "dentro");
    std::ofstream(fs::path(gone) / "dentro" / "nota.txt") << "datos";
    // Comparing the whole list, not just looking for the file, also shows that the directory
    // "dentro" is not reported as an entry.
    EXPECT_EQ(ot::FilesBelow(gone), std::vector<std::string>{gone + "/dentro/nota.txt"});
  }
  EXPECT_FALSE(fs::exists(gone));

  std::string kept;
  {
    ot::TemporaryFolder folder("guardada", parent.path());
    kept = folder.path();
    std::ofstream(fs::path(kept) / "registro.log") << "datos";
    // From here on the destructor must leave the folder alone. The check after the block reads the
    // file back from disk, when the object no longer exists.
    folder.Keep();
  }
  EXPECT_EQ(ot::FilesBelow(kept), std::vector<std::string>{kept + "/registro.log"});
  EXPECT_THROW(ot::TemporaryFolder("carpeta", parent.path() + "/no-existe"), std::runtime_error);
}

// The harness run again as a child, with a PATH that lacks what the display needs. Listing the
// tests must work without a display (test discovery does exactly that), and running them must
// fail the whole executable with a message, never report success or skip quietly.
struct ChildRunCase {
  const char* name;
  std::vector<const char*> tools;  // Programs linked into the child's PATH.
  const char* fake_openbox;        // Script installed as openbox, when not null.
  std::vector<std::string> extra_args;
  int expected_exit;
  std::vector<std::string> expected_output;
};

// gtest finds this by argument-dependent lookup when it prints a parameter, so it has to stay in
// the namespace of the type. Without it gtest would print the raw bytes of the struct, pointers
// included.
void PrintTo(const ChildRunCase& c, std::ostream* out) { *out << c.name; }

class HarnessChildRunTest : public ::testing::TestWithParam<ChildRunCase> {};

// Starts this same executable with a PATH that holds a single directory, filled with links to just
// the tools the case allows. What the child then prints and its exit status show how
// VirtualDisplay::SetUp treats a missing or failing program.
TEST_P(HarnessChildRunTest, ExitsAsExpected) {
  const ChildRunCase& param = GetParam();
  // Outside the tests' home, for files the test needs for itself.
  const ot::TemporaryFolder scratch("orvando-x11-test");
  const fs::path bin = fs::path(scratch.path()) / "bin";
  fs::create_directories(bin);
  for (const char* tool : param.tools) fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
  if (param.fake_openbox != nullptr) {
    // The stream is a temporary, so the file is written and closed when the statement ends. That
    // must come before the child runs it, because Linux refuses to execute a file that is still
    // open for writing.
    std::ofstream(bin / "openbox") << param.fake_openbox;
    // A stream creates files without the execute permission, and without it the script would not
    // count as a program in the search of PATH.
    fs::permissions(bin / "openbox", fs::perms::owner_all);
  }

  // The link gives the absolute path of the running test binary. As it contains a slash, the child
  // starts without a search of the narrowed PATH.
  std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").string()};
  argv.insert(argv.end(), param.extra_args.begin(), param.extra_args.end());
  ot::ChildProcess::Options options;
  // This replaces PATH completely, so a tool installed on the machine but not linked into bin
  // stays out of reach. ORVANDO_KEEP_GUI_HOME is removed next, because the child would otherwise
  // leave its own home and logs behind after the run.
  options.env = {{"PATH", bin.string()}};
  options.unset_env = {"ORVANDO_KEEP_GUI_HOME"};
  options.output_path = (fs::path(scratch.path()) / "output.txt").string();
  ot::ChildProcess child(argv, options);
  int status = 0;
  // If the child hangs, this assertion leaves the test and the destructor of child kills it, so a
  // stuck run does not outlive the test.
  ASSERT_TRUE(child.WaitExit(60s, &status));
  const std::string output = ReadFile(options.output_path);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), param.expected_exit) << output;
  for (const auto& expected : param.expected_output) EXPECT_THAT(output, HasSubstr(expected));
  // SetUp of the environment ends the process before gtest starts a test, so a failed run must
  // contain no line that announces one. The listing case exits with 0 and skips these checks.
  if (param.expected_exit != 0) {
    EXPECT_THAT(output, Not(HasSubstr("[ RUN      ]")));
    EXPECT_THAT(output, Not(HasSubstr("SKIPPED")));
  }
}

// The prefix is empty, so suite names carry none and "ChildExitTest.*" matches the suite below.
// The filter must match something, because gtest sets environments up only when a test is due to
// run. It also keeps the child from running this very test and starting children of its own.
INSTANTIATE_TEST_SUITE_P(
    , HarnessChildRunTest,
    ::testing::Values(ChildRunCase{"ListingNeedsNoDisplay",
                                   {},
                                   nullptr,
                                   {"--gtest_list_tests"},
                                   0,
                                   {"VirtualDisplayTest.", "GtkWindowTest."}},
                      ChildRunCase{"MissingServerFailsTheRun",
                                   {},
                                   nullptr,
                                   {"--gtest_filter=ChildExitTest.*"},
                                   1,
                                   {"The GUI tests cannot run", "Xvfb", "not found"}},
                      ChildRunCase{
                          "WindowManagerThatExitsFailsTheRun",
                          {"Xvfb", "xkbcomp"},
                          "#!/bin/sh\necho 'gestor ausente' >&2\nexit 3\n",
                          {"--gtest_filter=ChildExitTest.*"},
                          1,
                          {"The GUI tests cannot run", "openbox exited", "gestor ausente"}}),
    [](const ::testing::TestParamInfo<ChildRunCase>& info) {
      // gtest accepts only letters, digits and underscores in these names and requires them to be
      // distinct. The names in the cases therefore contain no blanks or hyphens.
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------------------------
// Child processes and /proc.

struct ExitCase {
  const char* name;
  const char* script;
  bool signaled;
  // This is the decoded value, not the raw wait status. On Linux "exit 7" gives a raw status of 7
  // * 256 = 1792, from which WEXITSTATUS takes the 7.
  int code;  // The exit status, or the signal when signaled.
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << "sh -c '" << c.script << "'"; }

class ChildExitTest : public ::testing::TestWithParam<ExitCase> {};

// Runs a short shell script and checks the status twice: once when WaitExit collects the child,
// and once from the copy that the object keeps. In the killed cases $$ is the shell's own pid, so
// the child itself dies from the signal.
TEST_P(ChildExitTest, WaitExitReportsHowTheChildEnded) {
  ot::ChildProcess child({"sh", "-c", GetParam().script});
  int status = -1;
  ASSERT_TRUE(child.WaitExit(10s, &status));
  // The kind of ending has to be settled before the code is read: WTERMSIG means something only
  // after WIFSIGNALED, and WEXITSTATUS only after WIFEXITED.
  if (GetParam().signaled) {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().code);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), GetParam().code);
  }
  // The status of a collected child stays available.
  int again = -1;
  // With a timeout of zero WaitUntil skips its loop and asks once. Collect returns true at once
  // for a child already collected, without a second waitpid, which would fail. Starting again at
  // -1 shows that the status was really written.
  EXPECT_TRUE(child.WaitExit(0ms, &again));
  EXPECT_EQ(again, status);
  EXPECT_FALSE(child.Running());
}

INSTANTIATE_TEST_SUITE_P(, ChildExitTest,
                         ::testing::Values(ExitCase{"Success", "exit 0", false, 0},
                                           ExitCase{"Failure", "exit 7", false, 7},
                                           ExitCase{"Killed", "kill -KILL $$", true, SIGKILL},
                                           ExitCase{"Terminated", "kill -TERM $$", true, SIGTERM}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ChildProcessTest, PassesTheEnvironmentAndAppendsOutputAndErrorsToTheFile) {
  const ot::TemporaryFolder scratch("orvando-x11-test");
  const fs::path log = fs::path(scratch.path()) / "salida.log";
  // This earlier line must survive as the first one of the result. It would be lost if the file
  // were truncated instead of opened for appending.
  std::ofstream(log) << "previo\n";
  ot::ChildProcess::Options options;
  options.env = {{"ORVANDO_PRUEBA", "valor con blancos y ñ"}};
  // The script prints ${HOME-sin casa}, whose default is used when the variable is unset but not
  // when it is empty. The expected "sin casa" therefore proves that HOME was removed and not just
  // blanked.
  options.unset_env = {"HOME"};
  options.output_path = log.string();
  // Standard output and standard error share one descriptor opened for appending, and the shell
  // writes each echo as it runs it. The lines therefore stand in the file in script order, "error"
  // between the two outputs.
  ot::ChildProcess child(
      {"sh", "-c",
       "echo \"$ORVANDO_PRUEBA\"; echo \"${HOME-sin casa}\"; echo error >&2; read x || echo vacía"},
      options);
  int status = -1;
  ASSERT_TRUE(child.WaitExit(10s, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Standard input is /dev/null, so read meets the end of input at once.
  EXPECT_EQ(ReadFile(log), "previo\nvalor con blancos y ñ\nsin casa\nerror\nvacía\n");
}

TEST(ChildProcessTest, ProgramsThatCannotStartThrow) {
  const ot::TemporaryFolder scratch("orvando-x11-test");
  const fs::path not_executable = fs::path(scratch.path()) / "datos";
  std::ofstream(not_executable) << "no es un programa";
  // Three different reasons to fail: no such program in PATH, a file without execute permission,
  // and a directory. GLib reports a failed exec in the child back to the parent, so the
  // constructor can throw instead of returning a child that dies at once.
  for (const std::string& program :
       {std::string("orvando-programa-inexistente"), not_executable.string(), std::string("/")}) {
    SCOPED_TRACE(program);
    EXPECT_THROW(ot::ChildProcess({program}), std::runtime_error);
  }
  // An empty argv is a mistake of the caller and is caught before anything is started. It has an
  // exception type of its own, which a handler for std::runtime_error does not catch.
  EXPECT_THROW(ot::ChildProcess(std::vector<std::string>{}), std::invalid_argument);
}

TEST(ChildProcessTest, TerminateStopsARunningChildWithSigterm) {
  ot::ChildProcess child({"sleep", "30"});
  // Running out of time must leave the child untouched: WaitExit only polls, and it is Terminate
  // that sends signals.
  EXPECT_FALSE(child.WaitExit(50ms));
  EXPECT_TRUE(child.Running());
  EXPECT_TRUE(ot::ProcessAlive(child.pid()));
  const int status = child.Terminate();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(ot::ProcessAlive(child.pid()));
  int again = -1;
  EXPECT_TRUE(child.WaitExit(0ms, &again));
  EXPECT_EQ(again, status);
}

TEST(ChildProcessTest, TerminateKillsAChildThatIgnoresSigterm) {
  // An ignored signal stays ignored across exec, so sleep inherits the shell's empty trap. Because
  // of exec the pid stays the same while the name changes from "sh" to "sleep", which is what the
  // wait below looks for.
  ot::ChildProcess child({"sh", "-c", "trap '' TERM; exec sleep 30"});
  // Only once sleep runs is SIGTERM certainly ignored; before the trap it would still work.
  ASSERT_TRUE(ot::WaitUntil([&] { return ot::ProcessName(child.pid()) == "sleep"; }, 10s));
  // SIGTERM has no effect here, so the 100 ms of grace run out and Terminate goes on to SIGKILL,
  // which cannot be ignored. The signal in the status shows which of the two ended the process.
  const int status = child.Terminate(100ms);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ChildProcessTest, DestructorKillsAndCollectsARunningChild) {
  pid_t pid = -1;
  {
    ot::ChildProcess child({"sleep", "30"});
    // The pid is copied because the object is gone when the checks after the block need it. By
    // then KillNow has sent SIGKILL and waited for the end with a blocking waitpid.
    pid = child.pid();
    ASSERT_TRUE(ot::ProcessAlive(pid));
  }
  // Not even a zombie is left: the pid no longer exists at all.
  EXPECT_EQ(kill(pid, 0), -1);
  // Signal 0 sends nothing and just checks the pid. For a zombie that check would succeed, so
  // ESRCH shows that the child was collected as well as killed.
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessTest, MovedChildIsOwnedByItsNewObject) {
  ot::ChildProcess first({"sleep", "30"});
  const pid_t pid = first.pid();
  // The move leaves -1 in first, so its destructor finds nothing to kill. If both objects kept the
  // pid, two destructors would act on the same process.
  ot::ChildProcess second(std::move(first));
  EXPECT_EQ(second.pid(), pid);
  EXPECT_TRUE(ot::ProcessAlive(pid));
  // The new sleeper is started before the assignment runs, and the assignment then kills the old
  // one and takes over the new pid. Both processes exist at the same time for a moment, so their
  // pids cannot be equal.
  second = ot::ChildProcess({"sleep", "30"});
  EXPECT_FALSE(ot::ProcessAlive(pid));
  EXPECT_NE(second.pid(), pid);
  EXPECT_TRUE(ot::ProcessAlive(second.pid()));
}

TEST(ProcessToolsTest, ProcessAliveCountsAZombieAsDead) {
  EXPECT_TRUE(ot::ProcessAlive(getpid()));
  ot::ChildProcess child({"true"});
  // The wait must go through ProcessAlive, which reads the state without collecting. Running() or
  // WaitExit() would collect the child and remove the zombie that this test is about.
  ASSERT_TRUE(ot::WaitUntil([&] { return !ot::ProcessAlive(child.pid()); }, 10s));
  // Nothing has collected the child yet, so the kernel still knows the pid: a zombie.
  EXPECT_EQ(kill(child.pid(), 0), 0);
  int status = -1;
  EXPECT_TRUE(child.WaitExit(0ms, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(ot::ProcessAlive(child.pid()));
  // To kill(), 0 means the caller's process group and -1 means every process it may signal. A
  // check that simply passed these values on would call them alive.
  EXPECT_FALSE(ot::ProcessAlive(0));
  EXPECT_FALSE(ot::ProcessAlive(-1));
}

TEST(ProcessToolsTest, DescendantPidsFollowsChildrenOfChildren) {
  // The tree below the shell has three processes: a sleep, the inner sh and that shell's own
  // sleep. The final wait in both shells keeps them running as parents.
  ot::ChildProcess shell({"sh", "-c", "sleep 30 & sh -c 'sleep 31 & wait' & wait"});
  const auto settled = [&] { return ot::DescendantPids(shell.pid()).size() == 3; };
  // The count alone is not enough. Between fork and exec a new child still bears its parent's
  // name, so three descendants may exist while a future sleep is still called "sh".
  ASSERT_TRUE(ot::WaitUntil(
      [&] { return settled() && Names(ot::DescendantPids(shell.pid())).count("sleep") == 2; },
      10s));
  const std::vector<pid_t> below = ot::DescendantPids(shell.pid());
  EXPECT_EQ(Names(below), (std::multiset<std::string>{"sh", "sleep", "sleep"}));
  EXPECT_EQ(std::count(below.begin(), below.end(), shell.pid()), 0);

  // The same processes seen from further up: the shell is now a descendant itself, and those below
  // it must appear once each although they are two or three generations away.
  const std::vector<pid_t> mine = ot::DescendantPids(getpid());
  EXPECT_EQ(std::count(mine.begin(), mine.end(), getpid()), 0);
  EXPECT_EQ(std::count(mine.begin(), mine.end(), shell.pid()), 1);
  for (pid_t pid : below) EXPECT_EQ(std::count(mine.begin(), mine.end(), pid), 1) << pid;
  KillDescendants(shell.pid());
}

TEST(ProcessToolsTest, EngineProcessesPicksTheEngineHelpersAndTheSandboxAroundThem) {
  const ot::TemporaryFolder scratch("orvando-x11-test");
  // The kernel takes a process's name from the file it executes, so copies of sleep can pose as
  // the engine's helpers. "bwrapper" is the decoy: it begins like "bwrap" but must not be picked,
  // which holds only if the names are compared whole.
  for (const char* name :
       {"WebKitWebProcess", "WebKitNetworkProcess", "bwrap", "xdg-dbus-proxy", "bwrapper"}) {
    fs::copy_file("/bin/sleep", fs::path(scratch.path()) / name);
  }
  // The last child is named by its command line only, as a helper started through a wrapper is.
  ot::ChildProcess shell(
      {"sh", "-c",
       "cd \"$0\" || exit 1; ./WebKitWebProcess 30 & ./WebKitNetworkProcess 30 & "
       "./bwrap 30 & ./xdg-dbus-proxy 30 & ./bwrapper 30 & sleep 30 & "
       "sh -c 'sleep 30; : /usr/lib/WebKitWebProcess' & wait",
       scratch.path()});
  // The kernel keeps 15 characters of a name, so "WebKitWebProcess" (16) loses its last letter and
  // "WebKitNetworkProcess" (20) its last five. The "sh" is the inner shell, found by the path in
  // its command line. The root shell's command line contains such names too, but the root is
  // excluded.
  const std::multiset<std::string> expected = {"WebKitWebProces", "WebKitNetworkPr", "bwrap",
                                               "xdg-dbus-proxy", "sh"};
  // Eight descendants are due: the five copies, a plain sleep, the inner shell and its sleep. Five
  // are the engine's, and bwrapper and the two sleeps are not. Both conditions are needed, since a
  // child that has not reached exec still shows the root shell's command line, WebKit names
  // included.
  const bool settled = ot::WaitUntil(
      [&] {
        return ot::DescendantPids(shell.pid()).size() == 8 &&
               Names(ot::EngineProcesses(shell.pid())) == expected;
      },
      10s);
  // Not an ASSERT, because a failure must still reach KillDescendants below; leaving the test
  // early would leave the sleepers running.
  EXPECT_TRUE(settled) << "engine processes: "
                       << ::testing::PrintToString(Names(ot::EngineProcesses(shell.pid())))
                       << ", all: "
                       << ::testing::PrintToString(Names(ot::DescendantPids(shell.pid())));
  KillDescendants(shell.pid());
}

TEST(ProcessToolsTest, WebAndNetworkProcessesAreFoundThroughTheSandboxsWrapper) {
  const ot::TemporaryFolder scratch("orvando-x11-test");
  for (const char* name : {"WebKitWebProcess", "WebKitNetworkProcess"}) {
    fs::copy_file("/bin/sleep", fs::path(scratch.path()) / name);
  }
  // The sandbox's wrapper, a shell by that name, starts the web process below itself.
  fs::copy_file("/bin/sh", fs::path(scratch.path()) / "bwrap");
  // The script's first operand becomes $0, which is how the folder reaches the cd. Inside the
  // wrapper, the wait keeps it alive as the parent of the web process, so the web process is two
  // levels below the root and the network process one.
  ot::ChildProcess shell({"sh", "-c",
                          "cd \"$0\" || exit 1; ./WebKitNetworkProcess 30 & "
                          "./bwrap -c './WebKitWebProcess 30 & wait' & sleep 30 & wait",
                          scratch.path()});
  std::vector<pid_t> web;
  std::vector<pid_t> network;
  const bool found = ot::WaitUntil(
      [&] {
        web = ot::WebProcesses(shell.pid());
        network = ot::NetworkProcesses(shell.pid());
        return web.size() == 1 && network.size() == 1;
      },
      10s);
  // The indexing below relies on both lists having exactly one element, so the test has to stop
  // here if either is empty.
  ASSERT_TRUE(found) << "web: " << ::testing::PrintToString(Names(web))
                     << ", network: " << ::testing::PrintToString(Names(network)) << ", all: "
                     << ::testing::PrintToString(Names(ot::DescendantPids(shell.pid())));
  EXPECT_EQ(ot::ProcessName(web[0]), "WebKitWebProces");
  EXPECT_EQ(ot::ProcessName(ot::ParentPid(web[0])), "bwrap");
  EXPECT_EQ(ot::ProcessName(network[0]), "WebKitNetworkPr");
  EXPECT_EQ(ot::ParentPid(network[0]), shell.pid());
  KillDescendants(shell.pid());
  // Signals take effect a little later, hence the wait. A killed process may linger as a zombie
  // until its parent collects it, and StillRunning counts that as ended.
  EXPECT_TRUE(ot::WaitUntil([&] { return ot::StillRunning({web[0], network[0]}).empty(); }, 10s));
}

TEST(ProcessToolsTest, PssCountsTheMemoryTouchedOnceInKilobytes) {
  const long before = ot::PssKilobytes({getpid()});
  EXPECT_GT(before, 0);
  // 64 * 1024 = 65536 kilobytes, or 64 MiB, large enough to drown the small changes of the rest of
  // the process. The bounds of nine and eleven tenths allow a growth between 58982 and 72089
  // kilobytes.
  constexpr long kTouchedKilobytes = 64 * 1024;
  // Filling the block with a value writes to its pages. Memory that is merely reserved takes no
  // physical pages and would not show up in the measurement.
  auto block = std::make_unique<std::vector<char>>(kTouchedKilobytes * 1024, 'x');
  const long after = ot::PssKilobytes({getpid()});
  // Reads the block after the second measurement, so it has to exist until then.
  EXPECT_EQ((*block)[12345], 'x');
  // The rollup also splits the total into anonymous, file and shared parts; counting those as
  // well would about double the growth.
  EXPECT_GT(after - before, kTouchedKilobytes * 9 / 10);
  EXPECT_LT(after - before, kTouchedKilobytes * 11 / 10);

  pid_t gone = -1;
  {
    ot::ChildProcess child({"true"});
    // The pid is kept for the checks after the block, where the destructor has already collected
    // the child and /proc has no entry for it.
    gone = child.pid();
  }
  EXPECT_EQ(ot::PssKilobytes({gone}), 0);
  EXPECT_EQ(ot::PssKilobytes({}), 0);
}

TEST(ProcessToolsTest, CpuSecondsAgreesWithTheKernelsProcessClock) {
  const auto process_clock = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  // The kernel clock is read first here and last at the end, so its interval encloses the one
  // measured through /proc. The cost of reading /proc itself explains a small part of the
  // difference.
  const double clock_before = process_clock();
  const double proc_before = ot::CpuSeconds({getpid()});
  // volatile forces the additions to be carried out. The loop runs until half a second of
  // processor time is used, not of elapsed time, so a busy machine makes it longer but does not
  // change what is measured: 50 ticks, with a tolerance of 5.
  volatile unsigned long spin = 0;
  while (process_clock() - clock_before < 0.5) spin = spin + 1;
  const double proc_after = ot::CpuSeconds({getpid()});
  const double clock_after = process_clock();
  // /proc counts in clock ticks (10 ms), hence the tolerance.
  EXPECT_NEAR(proc_after - proc_before, clock_after - clock_before, 0.05);

  pid_t gone = -1;
  {
    ot::ChildProcess child({"true"});
    gone = child.pid();
  }
  EXPECT_EQ(ot::CpuSeconds({gone}), 0.0);
}

TEST(RunCommandTest, CapturesOutputAndErrorSeparatelyAndReportsFailures) {
  // Neither text ends in a newline, which shows that the captured output is handed over as
  // written, with nothing added or trimmed.
  const ot::CommandResult result =
      ot::RunCommand({"sh", "-c", "printf 'uno\\ndos'; printf 'mal' >&2; exit 3"});
  EXPECT_EQ(result.out, "uno\ndos");
  EXPECT_EQ(result.err, "mal");
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 3);
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.timed_out);

  EXPECT_TRUE(ot::RunCommand({"true"}).ok());

  // The sleeper writes nothing, so RunCommand's poll wakes every 50 ms without data until the
  // deadline. No time is then left to wait for the exit, so Terminate gets a grace of zero and
  // ends the child.
  const ot::CommandResult slow = ot::RunCommand({"sleep", "30"}, 100ms);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_FALSE(slow.ok());
  // A hang names the command that hung.
  EXPECT_NE(slow.err.find("timed out after 100 ms, and was killed: sleep 30"), std::string::npos)
      << slow.err;

  // A background process that keeps the output open must not hold the caller until it ends:
  // the call returns while the sleeper still runs, well inside its own timeout.
  ot::CommandResult detached =
      ot::RunCommand({"sh", "-c", "echo listo; sleep 30 & echo $! >&2"}, 120s);
  // The sleeper holds both pipes open, so their end is not reached. RunCommand leaves its loop
  // after a quiet poll that finds the shell gone and a second quiet one. The status is that of the
  // shell, which ended with 0.
  EXPECT_TRUE(detached.ok()) << detached.err;
  EXPECT_FALSE(detached.timed_out);
  EXPECT_EQ(detached.out, "listo\n");
  const pid_t sleeper = static_cast<pid_t>(std::atol(detached.err.c_str()));
  // atol gives 0 for text without a number. This check must come before the kill below, because
  // kill(0, ...) would hit the process group of the tests themselves.
  ASSERT_GT(sleeper, 0) << detached.err;
  EXPECT_TRUE(ot::ProcessAlive(sleeper));
  kill(sleeper, SIGKILL);
}

TEST(OrphanTest, AdoptedOrphansAreCollectedWhileOwnedChildrenKeepTheirStatus) {
  // The setting applies to the whole process and nothing here takes it back, so orphans of later
  // tests in this executable are re-parented here as well.
  ot::AdoptOrphans();
  // The shell ends at once; the subshell it leaves behind ends a moment later, re-parented here.
  const ot::CommandResult started = ot::RunCommand({"sh", "-c", "(sleep 0.2; exit 0) & echo $!"});
  ASSERT_TRUE(started.ok()) << started.err;
  const pid_t orphan = static_cast<pid_t>(std::atol(started.out.c_str()));
  ASSERT_GT(orphan, 0) << started.out;
  const fs::path orphan_entry = "/proc/" + std::to_string(orphan);
  ASSERT_TRUE(ot::WaitUntil([&] { return !ot::ProcessAlive(orphan); }, 10s));
  // Ended but not collected: still listed, as a zombie.
  EXPECT_TRUE(fs::exists(orphan_entry));

  // Waiting through ProcessAlive leaves this child a zombie with its status uncollected. Asking
  // owned.Running() would collect it before CollectOrphans had the chance to take it by mistake.
  ot::ChildProcess owned({"sh", "-c", "exit 7"});
  ASSERT_TRUE(ot::WaitUntil([&] { return !ot::ProcessAlive(owned.pid()); }, 10s));
  // Without the pid in the list, CollectOrphans would use up the child's status. The object's own
  // waitpid would then fail, Collect would record 0, and the last check would see 0 instead of 7.
  ot::CollectOrphans({owned.pid()});
  EXPECT_FALSE(fs::exists(orphan_entry));
  int status = -1;
  ASSERT_TRUE(owned.WaitExit(0ms, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

// ---------------------------------------------------------------------------------------------
// A second X session beside the tests' own.

TEST(XSessionTest, ASecondSessionHasADisplayAndAManagerOfItsOwnAndLeavesNothingBehind) {
  // Declared outside the block, so the folder outlives the session that writes its logs there.
  const ot::TemporaryFolder scratch("orvando-x11-test");
  pid_t server = -1;
  pid_t manager = -1;
  {
    ot::XSession session(scratch.path());
    server = session.server_pid();
    manager = session.window_manager_pid();
    EXPECT_NE(session.display(), Env("DISPLAY"));
    // The display has to be named explicitly: the environment still points at the tests' own
    // session, and without the option xprop would ask that one.
    const ot::CommandResult check = ot::RunCommand(
        {"xprop", "-display", session.display(), "-root", "_NET_SUPPORTING_WM_CHECK"});
    ASSERT_TRUE(check.ok()) << check.err;
    EXPECT_THAT(check.out, HasSubstr("window id #"));
    EXPECT_TRUE(ot::ProcessAlive(server));
    EXPECT_TRUE(ot::ProcessAlive(manager));
    EXPECT_TRUE(fs::exists(fs::path(scratch.path()) / "openbox.log"));
  }
  // There is no wait here on purpose: the session's destructor must have ended both processes
  // before it returns.
  EXPECT_FALSE(ot::ProcessAlive(server));
  EXPECT_FALSE(ot::ProcessAlive(manager));
}

// ---------------------------------------------------------------------------------------------
// Pumping the main loop.

TEST(PumpTest, PumpUntilDispatchesSourcesUntilTheConditionHolds) {
  bool idle_ran = false;
  bool timeout_ran = false;
  Glib::signal_idle().connect_once([&] { idle_ran = true; });
  Glib::signal_timeout().connect_once([&] { timeout_ran = true; }, 30);
  // Waits for the 30 ms timer alone. The idle source is ready from the start, so it gets its turn
  // while the loop waits, and both have run before the locals they refer to go away.
  EXPECT_TRUE(ot::PumpUntil([&] { return timeout_ran; }, 10s));
  EXPECT_TRUE(idle_ran);

  EXPECT_FALSE(ot::PumpUntil([] { return false; }, 50ms));

  bool later = false;
  Glib::signal_idle().connect_once([&] { later = true; });
  ot::PumpFor(30ms);
  EXPECT_TRUE(later);
}

TEST(PumpTest, PumpUntilNoticesAChangeThatNoEventOfThisLoopAnnounces) {
  // The flag is set by another thread without waking the loop, as the state of another process
  // changes: only the pump's own wake-ups let the condition be seen.
  std::atomic<bool> flag = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(50ms);
    flag = true;
  });
  // Must not be an ASSERT: leaving the test before the join would destroy a thread that is still
  // joinable, and that ends the whole program.
  EXPECT_TRUE(ot::PumpUntil([&] { return flag.load(); }, 30s));
  setter.join();
}

// ---------------------------------------------------------------------------------------------
// Windows of this process, driven through the X server.

class GtkWindowTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test creates widgets without a
  // toolkit. InitToolkit initialises once per process, and calling it before each test costs
  // nothing more.
  void SetUp() override { ASSERT_NO_THROW(ot::InitToolkit()); }

  void TearDown() override {
    windows_.clear();
    // The destroyed windows must be gone from the server before the next test looks for its own.
    gdk_display_sync(gdk_display_get_default());
  }

  // Shows a window and returns its X id once it is on the screen, or 0.
  Gtk::Window& Show(const std::string& title, int x, int y, int width, int height,
                    unsigned long* id) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_title(title);
    window->set_default_size(width, height);
    // The position is asked for before the window is shown, so the window manager gets it along
    // with the request to show the window and places the window there from the start.
    window->move(x, y);
    window->show();
    *id = 0;
    // An EXPECT, because the ASSERT macros return without a value and this function returns a
    // reference. After a failure the id is still expected to be 0, so the tests check it before
    // they use the window.
    EXPECT_TRUE(ot::WaitForWindow(title, 10s, id)) << "no window titled '" << title << "'";
    // The vector may move its pointers when it grows, but the windows themselves stay where they
    // are on the heap. References returned by earlier calls therefore remain valid while the test
    // shows more windows.
    windows_.push_back(std::move(window));
    return *windows_.back();
  }

 private:
  std::vector<std::unique_ptr<Gtk::Window>> windows_;
};

TEST_F(GtkWindowTest, GeometryIsWhereTheWindowWasPutAndAsLargeAsAsked) {
  unsigned long id = 0;
  Gtk::Window& window = Show("Prueba áéí ", 100, 120, 320, 200, &id);
  ASSERT_NE(id, 0u);

  const ot::Geometry client = ot::WindowGeometry(id);
  const ot::Geometry frame = ot::FrameGeometry(id);
  EXPECT_EQ(client.width, 320);
  EXPECT_EQ(client.height, 200);
  // A position the program asks for is that of the frame's corner.
  EXPECT_EQ(frame.x, 100);
  EXPECT_EQ(frame.y, 120);
  EXPECT_GT(frame.height, client.height) << "no title bar around " << client;
  EXPECT_LE(frame.x, client.x);
  // Strictly less, unlike the check of x: the title bar sits above the client area, while a frame
  // may have no border at the sides.
  EXPECT_LT(frame.y, client.y);
  EXPECT_GE(frame.x + frame.width, client.x + client.width);
  EXPECT_GE(frame.y + frame.height, client.y + client.height);

  // The toolkit's own reading of the same window, straight from the server.
  int origin_x = 0;
  int origin_y = 0;
  // The origin is that of the client area in screen coordinates, so it is compared with client.
  // The frame is compared separately, by way of its extents.
  window.get_window()->get_origin(origin_x, origin_y);
  EXPECT_EQ((ot::Geometry{origin_x, origin_y, window.get_window()->get_width(),
                          window.get_window()->get_height()}),
            client);
  GdkRectangle extents{};
  gdk_window_get_frame_extents(window.get_window()->gobj(), &extents);
  EXPECT_EQ((ot::Geometry{extents.x, extents.y, extents.width, extents.height}), frame);
}

TEST_F(GtkWindowTest, SearchWindowsByNameMatchesTheWholeTitleLiterally) {
  // The first two titles differ just by the trailing blank, so a search that trims titles would
  // find two windows. The others are full of characters with a meaning in regular expressions.
  const std::vector<std::string> titles = {"Prueba áéí ", "Prueba áéí",
                                           "Cotización [EUR/USD] (1.08$)*", "a.b^c|d\\e+f?g{2}"};
  std::set<unsigned long> ids;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    unsigned long id = 0;
    Show(titles[i], 50 + 40 * static_cast<int>(i), 50, 200, 100, &id);
    ids.insert(id);
  }
  // A window that was not found would have put 0 in the set, and two searches that hit the same
  // window would have made the set smaller. The two assertions rule out both.
  ASSERT_EQ(ids.size(), titles.size());
  ASSERT_EQ(ids.count(0), 0u);

  for (const std::string& title : titles) {
    SCOPED_TRACE("'" + title + "'");
    const std::vector<unsigned long> found = ot::SearchWindowsByName(title);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ids.count(found[0]), 1u);
    EXPECT_EQ(ot::WindowName(found[0]), title);
  }
  // Near misses: another letter case, part of a title, and patterns that would match if the
  // title were taken as a regular expression.
  for (const char* miss : {"prueba áéí ", "Prueba", "Prueba áéí  ", ".*", "Prueba .*",
                           "Cotización [EUR/USD] (1.08$)", "a.b^c|d\\e+f?g{2}{2}", "agg"}) {
    SCOPED_TRACE(std::string("'") + miss + "'");
    EXPECT_TRUE(ot::SearchWindowsByName(miss).empty());
  }
  unsigned long unused = 0;
  EXPECT_FALSE(ot::WaitForWindow("Ventana que no existe", 200ms, &unused));
}

struct Key {
  guint keyval;
  bool control;
  bool operator==(const Key&) const = default;
};

void PrintTo(const Key& key, std::ostream* out) {
  const char* name = gdk_keyval_name(key.keyval);
  *out << (name != nullptr ? name : std::to_string(key.keyval)) << (key.control ? "+ctrl" : "");
}

TEST_F(GtkWindowTest, KeyToDeliversKeysInOrderToTheWindow) {
  unsigned long id = 0;
  Gtk::Window& window = Show("Teclado de prueba", 200, 200, 300, 150, &id);
  ASSERT_NE(id, 0u);
  std::vector<Key> received;
  window.signal_key_press_event().connect(
      [&](GdkEventKey* event) {
        // A combination arrives as the modifier's own press followed by the key's.
        if (event->is_modifier) return false;
        // The state field holds several modifier bits, of which just Control is recorded. That is
        // why shift+a is expected below as the key "A" without a modifier: Shift shows in the key
        // value itself.
        received.push_back({event->keyval, (event->state & GDK_CONTROL_MASK) != 0});
        return true;
      },
      false);

  const struct {
    const char* keys;
    std::vector<Key> expected;
  } cases[] = {
      {"a", {{GDK_KEY_a, false}}},
      {"ctrl+l", {{GDK_KEY_l, true}}},
      {"x Return", {{GDK_KEY_x, false}, {GDK_KEY_Return, false}}},
      {"shift+a", {{GDK_KEY_A, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    received.clear();
    ot::KeyTo(id, c.keys);
    // Stops as soon as enough keys have come. The comparison that follows checks their values and
    // order, and also catches surplus keys that have arrived by then.
    EXPECT_TRUE(ot::PumpUntil([&] { return received.size() >= c.expected.size(); }, 5s));
    EXPECT_EQ(received, c.expected);
  }

  // TypeKeys types into the window that has the focus, here still the same one.
  received.clear();
  // Takes no window id, so it depends on the focus that the last KeyTo gave to this window. Keep
  // it after the loop.
  ot::TypeKeys("ctrl+b c");
  EXPECT_TRUE(ot::PumpUntil([&] { return received.size() >= 2; }, 5s));
  EXPECT_EQ(received, (std::vector<Key>{{GDK_KEY_b, true}, {GDK_KEY_c, false}}));
}

TEST_F(GtkWindowTest, ClickAtClicksTheFirstButtonAtScreenCoordinates) {
  unsigned long id = 0;
  Gtk::Window& window = Show("Ratón de prueba", 300, 250, 300, 200, &id);
  ASSERT_NE(id, 0u);
  // A plain window does not ask for button presses. Without this mask the server would not report
  // them and the handler would not run.
  window.add_events(Gdk::BUTTON_PRESS_MASK);
  struct Click {
    guint button;
    double x;
    double y;
  };
  std::vector<Click> clicks;
  window.signal_button_press_event().connect(
      [&](GdkEventButton* event) {
        clicks.push_back({event->button, event->x, event->y});
        return true;
      },
      false);
  // Gives the toolkit a turn to pass the new event mask on to the server before the click comes
  // from outside.
  ot::PumpFor(20ms);

  const ot::Geometry client = ot::WindowGeometry(id);
  // The click is given in screen coordinates, and the event reports it relative to the client
  // area. With the client at (301, 270), a click at (331, 310) arrives as (30, 40).
  ot::ClickAt(client.x + 30, client.y + 40);
  ASSERT_TRUE(ot::PumpUntil([&] { return !clicks.empty(); }, 5s));
  EXPECT_EQ(clicks[0].button, 1u);
  EXPECT_EQ(clicks[0].x, 30.0);
  EXPECT_EQ(clicks[0].y, 40.0);
}

TEST_F(GtkWindowTest, ActivateHandsTheFocusOverAndActiveWindowReportsIt) {
  unsigned long first_id = 0;
  unsigned long second_id = 0;
  Gtk::Window& first = Show("Primera ventana", 50, 400, 250, 120, &first_id);
  Gtk::Window& second = Show("Segunda ventana", 400, 400, 250, 120, &second_id);
  ASSERT_NE(first_id, 0u);
  ASSERT_NE(second_id, 0u);

  // The second round matters for the first window: it then has to win the focus back from the
  // other one. ActiveWindow is asked at once, but is_active changes only after the toolkit has
  // handled the focus events, hence the pumping.
  for (int round = 0; round < 2; ++round) {
    ot::Activate(first_id);
    EXPECT_EQ(ot::ActiveWindow(), first_id);
    EXPECT_TRUE(ot::PumpUntil([&] { return first.is_active() && !second.is_active(); }, 5s));
    ot::Activate(second_id);
    EXPECT_EQ(ot::ActiveWindow(), second_id);
    EXPECT_TRUE(ot::PumpUntil([&] { return second.is_active() && !first.is_active(); }, 5s));
  }
}

TEST_F(GtkWindowTest, ScreenshotCapturesTheScreenOrOneWindow) {
  unsigned long id = 0;
  Gtk::Window& window = Show("Captura de prueba", 500, 300, 200, 150, &id);
  ASSERT_NE(id, 0u);
  bool drawn = false;
  window.set_app_paintable(true);
  window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>& cr) {
        cr->set_source_rgb(1, 0, 0);
        cr->paint();
        drawn = true;
        return true;
      },
      false);
  // The window may have been drawn before the handler was connected, so a new drawing is
  // requested; otherwise the flag might not be set.
  window.queue_draw();
  ASSERT_TRUE(ot::PumpUntil([&] { return drawn; }, 5s));
  // The draw handler only issues drawing requests. The sync sends them and waits until the server
  // has processed them, so that the screenshot does not catch the old content.
  gdk_display_sync(gdk_display_get_default());

  const ot::TemporaryFolder scratch("orvando-x11-test");
  const auto describe = [](const fs::path& png, int x, int y) {
    const ot::CommandResult result = ot::RunCommand(
        {"convert", png.string(), "-format",
         "%w %h %[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
    EXPECT_TRUE(result.ok()) << result.err;
    return result.out;
  };
  const fs::path own = fs::path(scratch.path()) / "ventana.png";
  ot::Screenshot(own.string(), id);
  // The point (100, 75) is the middle of the 200 by 150 window. A single string checks both the
  // size of the image and the colour there.
  EXPECT_EQ(describe(own, 100, 75), "200 150 srgb(255,0,0)");

  const ot::Geometry client = ot::WindowGeometry(id);
  const fs::path screen = fs::path(scratch.path()) / "pantalla.png";
  ot::Screenshot(screen.string());
  EXPECT_EQ(describe(screen, client.x + 100, client.y + 75), "1280 1024 srgb(255,0,0)");
  // A point 50 pixels to the left of the client area lies beyond the frame but still on the
  // screen. The image size was confirmed on the line above, so a difference here comes from the
  // colour.
  EXPECT_NE(describe(screen, client.x - 50, client.y + 75), "1280 1024 srgb(255,0,0)");
}

TEST_F(GtkWindowTest, TheWatcherTellsWhenAWindowIsShownInItsFrameRetitledAndHidden) {
  ot::XWatch watch(Env("DISPLAY"));
  Gtk::Window window;
  window.set_title("Vigía de ventanas ");
  window.set_default_size(200, 100);
  // The first change at or after since that matches, while the toolkit runs.
  auto wait_for = [&](const std::function<bool(const ot::WindowChange&)>& match,
                      std::chrono::steady_clock::time_point since) {
    std::optional<ot::WindowChange> change;
    ot::PumpUntil(
        [&] {
          // With a timeout of zero the watcher answers at once and the pump keeps control. Waiting
          // inside it would stop the main loop that the window needs in order to be shown,
          // retitled and hidden.
          change = watch.WaitFor(match, since, 0ms);
          return change.has_value();
        },
        10s);
    return change;
  };
  auto ours = [&](bool viewable) {
    // viewable is copied, because the returned function outlives the call whose parameter it is.
    // The title is matched by its beginning, since the same matcher is used again after the window
    // has been retitled.
    return [&, viewable](const ot::WindowChange& c) {
      return c.title.rfind("Vigía", 0) == 0 && c.viewable == viewable && !c.override_redirect;
    };
  };

  // Taken before the change is triggered, so the change cannot be older than the moment from which
  // the search starts. The two later steps do the same.
  const auto before_show = std::chrono::steady_clock::now();
  window.show();
  const auto shown = wait_for(ours(true), before_show);
  ASSERT_TRUE(shown.has_value());
  EXPECT_GE(shown->at, before_show);
  EXPECT_EQ(shown->title, "Vigía de ventanas ");
  EXPECT_EQ(shown->pid, getpid());
  EXPECT_EQ(shown->window, GDK_WINDOW_XID(window.get_window()->gobj()));
  // Shown means inside the manager's frame: by then the manager has drawn its frame around it.
  EXPECT_GT(ot::FrameGeometry(shown->window).height, ot::WindowGeometry(shown->window).height);
  auto viewable_now = [&] {
    for (const ot::WindowChange& c : watch.Viewable()) {
      if (c.window == shown->window) return true;
    }
    return false;
  };
  EXPECT_TRUE(viewable_now());

  const auto before_title = std::chrono::steady_clock::now();
  window.set_title("Vigía, otro título");
  const auto retitled = wait_for(
      [&](const ot::WindowChange& c) {
        return c.window == shown->window && c.title == "Vigía, otro título";
      },
      before_title);
  ASSERT_TRUE(retitled.has_value());
  EXPECT_TRUE(retitled->viewable);

  const auto before_hide = std::chrono::steady_clock::now();
  window.hide();
  const auto hidden = wait_for(ours(false), before_hide);
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(hidden->window, shown->window);
  EXPECT_GE(hidden->at, before_hide);
  EXPECT_FALSE(viewable_now());
  // Nothing older than since is ever returned.
  EXPECT_FALSE(watch.WaitFor(ours(true), std::chrono::steady_clock::now(), 200ms).has_value());
}

TEST(XdoTest, CommandsOnAWindowThatDoesNotExistThrowNamingTheCommand) {
  constexpr unsigned long kNoWindow = 0x7ffffff0;
  const ot::TemporaryFolder scratch("orvando-x11-test");
  const struct {
    const char* command;
    std::function<void()> call;
  } cases[] = {
      {"xdotool getwindowname", [] { ot::WindowName(kNoWindow); }},
      {"xwininfo", [] { ot::WindowGeometry(kNoWindow); }},
      {"xwininfo", [] { ot::FrameGeometry(kNoWindow); }},
      {"xdotool windowactivate", [] { ot::KeyTo(kNoWindow, "a"); }},
      {"xwininfo",
       [&] { ot::Screenshot((fs::path(scratch.path()) / "x.png").string(), kNoWindow); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // EXPECT_THROW would check the type alone, and the message matters here. An exception of
    // another type is not caught and is reported by gtest as a failure of the test.
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.command));
    }
  }
}

}  // namespace

// No port is passed, so the default of 0 applies and RunGuiTests does not install the loopback
// network. These tests run in the network of the machine.
int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
