// The shipped program, started as a process of its own, on what it needs from the system: a
// runtime folder with no room left (a small tmpfs the case mounts in a mount namespace of the
// program's own) and a low limit of open files. The program says what it lacks in a message
// box of its own and on its standard error and ends, or runs on.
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
#include <stdexcept>
#include <string>
#include <vector>

#include "fault_support.h"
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

// A folder of the case's own in the temporary folder, removed with everything in it.
class CaseFolder {
 public:
  explicit CaseFolder(const std::string& prefix) {
    path_ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp " + path_);
  }
  ~CaseFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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
    const std::vector<pid_t> helpers = ProcessesBelow(program->pid());
    KeyTo(box, "Return");
    int status = 0;
    ASSERT_TRUE(program->WaitExit(10s, &status)) << "the program did not end after Aceptar";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_TRUE(WaitUntil([&] { return StillRunning(helpers).empty(); }, 5s))
        << "engine processes outlived the program:\n"
        << DescribeProcesses(StillRunning(helpers));
    EXPECT_EQ(WrittenUnderHome(), std::vector<std::string>{});
  }

  CaseFolder output_{"orvando-faults-output"};
};

// ---------------------------------------------------------------------------------------------

// The sandbox writes a note in the runtime folder for every web process it starts; on a full
// one no page came, and every window showed after the loader's bound, empty, without a word.
TEST_F(StartNeeds, OnAFullRuntimeFolderItSaysSoAndEnds) {
  const CaseFolder folder("orvando-faults-full");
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

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  return orvando::testing::RunGuiTests(argc, argv, ORVANDO_TEST_PORT);
}
