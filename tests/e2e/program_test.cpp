// Runs the real program as a person would: started as its own process on a virtual display,
// driven with the keyboard through the X server, against the sample site served on the port
// the program was built for.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "shipped_program.h"
#include "virtual_display.h"

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;

class Program : public ShippedProgramTest {
 protected:
  // Every process the program started, as far as it has started them by now.
  std::vector<pid_t> Helpers() { return DescendantPids(program->pid()); }

  // The program has ended, and so has every process it started.
  void ExpectEndedWithItsHelpers(const std::vector<pid_t>& helpers) {
    int status = 0;
    ASSERT_TRUE(program->WaitExit(5s, &status)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (pid_t pid : helpers) {
            if (ProcessAlive(pid)) return false;
          }
          return true;
        },
        2s))
        << "an engine process outlived the program";
  }
};

TEST_F(Program, ItsWindowAppearsWithItsCaptionAndSizeOnTheHomePage) {
  const unsigned long id = Start();
  EXPECT_EQ(server->RequestCount("/forex/Plimsa/index.html"), 1);
  EXPECT_EQ(WindowName(id), kMainTitle);
  const Geometry frame = FrameGeometry(id);
  EXPECT_EQ(frame.x, 0);
  EXPECT_EQ(frame.y, 0);
  // 413 pixels wide; 629 high below a menu bar.
  const Geometry client = WindowGeometry(id);
  EXPECT_EQ(client.width, 413);
  EXPECT_GT(client.height, 629);
  EXPECT_LT(client.height, 629 + 40);
  const auto helpers = Helpers();
  EXPECT_FALSE(EngineProcesses(program->pid()).empty());
  KeyTo(id, "alt+s");
  ExpectEndedWithItsHelpers(helpers);
}

// In a fresh runtime folder the media framework has no registry of its plugins, and the web
// process would build it before the first sound. The program builds it once its main window
// has shown, before any page asks for media, in the runtime folder.
TEST_F(Program, BuildsTheMediaRegistryInTheRuntimeFolderBeforeAnyPagePlays) {
  const std::string registry =
      VirtualDisplay::Get()->runtime_dir() + "/orvando-gstreamer/registry.bin";
  std::remove(registry.c_str());
  const unsigned long id = Start();
  EXPECT_TRUE(WaitUntil(
      [&] {
        struct stat info {};
        return stat(registry.c_str(), &info) == 0 && info.st_size > 0;
      },
      30s, 100ms))
      << "no registry at " << registry;
  // The home page plays nothing: the registry is the program's doing.
  for (const std::string& path : server->Requests()) {
    EXPECT_EQ(path.find("/media/"), std::string::npos) << path;
  }
  const auto helpers = Helpers();
  KeyTo(id, "alt+s");
  ExpectEndedWithItsHelpers(helpers);
}

// The program draws nothing with the graphics hardware, and the toolkit and the engine are told
// so before they start: neither loads a graphics driver (a GLX or EGL vendor library, and with
// it the driver's own), the toolkit to choose its windows' visuals, the engine as it starts a
// web process. Each was once among the largest costs of the program's start.
TEST_F(Program, ItLoadsNoGraphicsDriver) {
  const unsigned long id = Start();
  const std::vector<std::string> mapped = MappedFiles(program->pid());
  ASSERT_FALSE(mapped.empty()) << "the program's mappings could not be read";
  std::vector<std::string> drivers;
  for (const std::string& path : mapped) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.starts_with("libGLX_") || name.starts_with("libEGL_") ||
        name.find("_dri.so") != std::string::npos || name.starts_with("libgallium")) {
      drivers.push_back(name);
    }
  }
  EXPECT_EQ(drivers, std::vector<std::string>{});
  const auto helpers = Helpers();
  KeyTo(id, "alt+s");
  ExpectEndedWithItsHelpers(helpers);
}

// The executable loads the program's start, and with it the engine's libraries, once it is
// running. They are bound as an executable's own would be: those linked to be bound at once,
// at once; the others (the C++ runtime, Xlib, the media framework's) as each function is first
// called. Bound all up front, the start made thousands more symbol look-ups before the toolkit
// had even started. Without a display the program ends at the toolkit's start, and the dynamic
// linker counts the look-ups made until then; everything bound at once is the comparison.
TEST_F(Program, ItsStartBindsEachLibraryAsItWasLinkedToBeBound) {
  const auto lookups = [](bool all_at_once) {
    ChildProcess::Options options;
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.env = {{"LD_DEBUG", "statistics"}};
    if (all_at_once) options.env["LD_BIND_NOW"] = "1";
    const CommandResult run = RunCommand({ORVANDO_E2E_PROGRAM}, 20s, options);
    EXPECT_FALSE(run.timed_out);
    const std::string label = "final number of relocations:";
    long count = -1;
    for (std::size_t at = run.err.find(label); at != std::string::npos;
         at = run.err.find(label, at + 1)) {
      count = std::max(count, std::stol(run.err.substr(at + label.size())));
    }
    return count;
  };
  const long as_linked = lookups(false);
  const long at_once = lookups(true);
  ASSERT_GT(as_linked, 0) << "the dynamic linker gave no count";
  EXPECT_LT(as_linked + 1000, at_once) << as_linked << " look-ups, " << at_once << " bound at once";
}

TEST_F(Program, TheMenuAnswersItsLetters) {
  const unsigned long id = Start();
  KeyTo(id, "alt+t");
  EXPECT_TRUE(Requested("/forex/Plimsa/tv.html"));
  KeyTo(id, "alt+r");
  EXPECT_TRUE(Requested("/forex/Plimsa/radio.html"));
  KeyTo(id, "alt+o");
  Pause(300ms);
  KeyTo(id, "n");
  unsigned long news = 0;
  ASSERT_TRUE(WaitForWindow("Novedades", 10s, &news));
  EXPECT_EQ(server->RequestCount("/forex/Plimsa/Novedades.html"), 1);
  KeyTo(id, "alt+c");
  ASSERT_TRUE(WaitForWindow("Calendario Económico", 10s));
  // Chosen again while open: the same window, no second load.
  KeyTo(id, "alt+c");
  Pause(500ms);
  EXPECT_EQ(SearchWindowsByName("Calendario Económico").size(), 1u);
  EXPECT_EQ(server->RequestCount("/forex/Plimsa/calendario.html"), 1);
  const auto helpers = Helpers();
  KeyTo(id, "alt+s");
  ExpectEndedWithItsHelpers(helpers);
  EXPECT_TRUE(SearchWindowsByName("Novedades").empty());
}

TEST_F(Program, SalirDuringAHeldLoadEndsEverythingAtOnce) {
  const unsigned long id = Start();
  server->Hold("/forex/Plimsa/tv.html");
  server->Hold("/forex/Plimsa/Brokers.html");
  KeyTo(id, "alt+t");
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting("/forex/Plimsa/tv.html") > 0; }, 10s));
  KeyTo(id, "alt+o");
  Pause(300ms);
  KeyTo(id, "b");
  ASSERT_TRUE(WaitUntil([&] { return server->Waiting("/forex/Plimsa/Brokers.html") > 0; }, 10s));
  const auto helpers = Helpers();
  KeyTo(id, "alt+s");
  ExpectEndedWithItsHelpers(helpers);
  EXPECT_TRUE(SearchWindowsByName("Brokers").empty());
}

TEST_F(Program, ClosingTheMainWindowLeavesAnOpenSectionWindowWorking) {
  const unsigned long id = Start();
  KeyTo(id, "alt+i");
  unsigned long info = 0;
  ASSERT_TRUE(WaitForWindow("Información", 10s, &info));
  CloseWindow(id);
  ASSERT_TRUE(WaitUntil([] { return SearchWindowsByName(kMainTitle).empty(); }, 5s));
  EXPECT_TRUE(program->Running());
  // The section window goes on; the program ends only when it is closed too.
  Pause(500ms);
  EXPECT_TRUE(program->Running());
  EXPECT_EQ(SearchWindowsByName("Información").size(), 1u);
  const auto helpers = Helpers();
  CloseWindow(info);
  ExpectEndedWithItsHelpers(helpers);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) {
  return orvando::testing::RunGuiTests(argc, argv, ORVANDO_TEST_PORT);
}
