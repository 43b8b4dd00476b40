// Runs the program's main window in this process and each benchmark reference as a program of
// its own on the same virtual display, driven as the benchmark drives it, and compares what the
// engine reports of every view's set-up as the reference runs (each time a view's page is
// complete, and at the run's end) with what it reports of the program's pane: the references'
// figures stand for the program's only while the two agree.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "app_fixture.h"
#include "engine_setup.h"
#include "process_tools.h"
#include "section_catalogue.h"
#include "visualizer.h"
#include "xdo.h"

#if !defined(ORVANDO_REFERENCE_VIEW) || !defined(ORVANDO_REFERENCE_VIEWS) || \
    !defined(ORVANDO_REFERENCE_WINDOWS) || !defined(ORVANDO_CONTENT_REFERENCE)
#error \
    "ORVANDO_REFERENCE_VIEW, _VIEWS, _WINDOWS and ORVANDO_CONTENT_REFERENCE name the benchmarks' references"
#endif

namespace orvando::testing {
namespace {

using Description = std::map<std::string, std::string>;

Description Of(const std::vector<std::pair<std::string, std::string>>& rows) {
  return Description(rows.begin(), rows.end());
}

// A reference's description file: "[heading]", "name=value" lines, "." for each block.
struct Block {
  std::string heading;
  Description rows;
};

std::vector<Block> ReadBlocks(const std::string& path) {
  std::ifstream in(path);
  std::vector<Block> blocks;
  Block block;
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    if (!open && line.size() > 1 && line.front() == '[' && line.back() == ']') {
      block = {line.substr(1, line.size() - 2), {}};
      open = true;
    } else if (open && line == ".") {
      blocks.push_back(block);
      open = false;
    } else if (open) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) block.rows[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return blocks;
}

// The session's environment, as the benchmark's references get it: without what this process
// set for its engine, which each reference must set for itself.
ChildProcess::Options SessionEnvironment(const std::string& log) {
  ChildProcess::Options options;
  GAppLaunchContext* launch = g_app_launch_context_new();
  engine::LeaveOutEnvironment(launch);
  gchar** given = g_app_launch_context_get_environment(launch);
  gchar** names = g_listenv();
  for (gchar** name = names; *name != nullptr; ++name) {
    if (const gchar* value = g_environ_getenv(given, *name)) {
      options.env[*name] = value;
    } else {
      options.unset_env.push_back(*name);
    }
  }
  g_strfreev(names);
  g_strfreev(given);
  g_object_unref(launch);
  options.output_path = log;
  return options;
}

// One reference, run as the benchmark runs it until the blocks it writes on the way are all in.
struct ReferenceRun {
  std::string what;
  std::vector<std::string> argv;  // without --describe
  // Drives the run to its end, given a wait for the file to hold n blocks.
  std::function<void(const std::function<void(std::size_t)>& blocks)> drive;
  std::vector<std::string> headings;  // of the blocks expected, in any order
};

unsigned long Window(const std::string& title) {
  unsigned long id = 0;
  if (!WaitForWindow(title, 60s, &id)) throw std::runtime_error("no window " + title);
  return id;
}

std::vector<ReferenceRun> Runs(const SiteServer& server) {
  const std::string home = server.root() + std::string(kMainWindow.start_path);
  const std::string section = server.root() + std::string(kSections[0].start_path);
  const std::string tv = server.root() + std::string(kTvPath);
  auto two_windows = [](const std::string& first, const std::string& second) {
    return [=](const std::function<void(std::size_t)>& blocks) {
      const unsigned long id = Window(first);
      Window(second);
      blocks(2);
      CloseWindow(id);
    };
  };
  return {
      {"reference_view",
       {ORVANDO_REFERENCE_VIEW, home, section, tv, "--size", "461x647"},
       [](const std::function<void(std::size_t)>& blocks) {
         const unsigned long id = Window("Referencia");
         blocks(1);
         KeyTo(id, "alt+c");
         Window("Referencia 2");
         blocks(2);
         KeyTo(id, "alt+t");
         blocks(3);
         KeyTo(id, "alt+s");
       },
       {"Referencia", "Referencia", "Referencia 2", "fin"}},
      {"reference_views --separate",
       {ORVANDO_REFERENCE_VIEWS, "--separate", "461x647", home, "500x500", section},
       two_windows("Referencia 1", "Referencia 2"),
       {"Referencia 1", "Referencia 2", "fin"}},
      {"reference_views --shared",
       {ORVANDO_REFERENCE_VIEWS, "--shared", "461x647", home, "500x500", section},
       two_windows("Referencia 1", "Referencia 2"),
       {"Referencia 1", "Referencia 2", "fin"}},
      {"content_reference",
       {ORVANDO_CONTENT_REFERENCE, home, section},
       [](const std::function<void(std::size_t)>& blocks) {
         const unsigned long id = Window("Referencia medios");
         blocks(1);
         KeyTo(id, "alt+c");
         Window("Referencia medios 2");
         blocks(2);
         CloseWindow(id);
       },
       {"Referencia medios", "Referencia medios 2", "fin"}},
      // The input storm's floor, through a window of the kind the program's menu opens.
      {"reference_windows",
       {ORVANDO_REFERENCE_WINDOWS, "461x647", home, "c", "Calendario Económico", "521x536",
        section},
       [](const std::function<void(std::size_t)>& blocks) {
         const unsigned long id = Window("Referencia ventanas");
         KeyTo(id, "alt+c");
         Window("Calendario Económico");
         KeyTo(id, "alt+s");
         blocks(3);
       },
       {"Referencia ventanas", "Calendario Económico", "fin"}},
  };
}

class EngineSetup : public AppTest {};

TEST_F(EngineSetup, EveryViewOfTheReferencesRunsWithTheSameSetUpAsTheProgramsPane) {
  Application& a = Started();
  auto* main = a.Get<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  const Description program = Of(engine::Describe(main->pane()->view()));
  // What the figures hang on is among what is compared, and is what the set-up makes it.
  const std::map<std::string, std::string> expected = {
      {"settings.hardware-acceleration-policy",
       "((WebKitHardwareAccelerationPolicy) WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)"},
      {"settings.enable-fullscreen", "FALSE"},
      {"page.languages", "es-ES"},
      {"context.sandbox", "1"},
      {"context.web-process-module", "private, in the runtime folder"},
      {"context.cache-model", std::to_string(WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER)},
      {"memory.limit-megabytes", std::to_string(engine::kMemoryLimitMegabytes)},
      {"memory.kill-threshold", std::to_string(engine::kMemoryKillThreshold)},
      {"data.ephemeral", "0"},
      {"data.folder", "private, in the runtime folder"},
      {"data.origin-quota-megabytes", std::to_string(engine::kOriginStorageMegabytes)},
      {"data.total-quota-megabytes", std::to_string(engine::kTotalStorageMegabytes)},
      {"data.persistent-credentials", "0"},
      {"data.tls-errors-policy", std::to_string(WEBKIT_TLS_ERRORS_POLICY_FAIL)},
      {"cookies.accept-policy", std::to_string(WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS)},
      {"policies.autoplay", std::to_string(WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND)},
      {"gtk.gtk-overlay-scrolling", "FALSE"},
      {"env.GDK_GL", "disable"},
      {"web-process.found", "1"},
      {"web-process.env.GDK_GL", "disable"},
      {"web-process.env.WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      {"web-process.env.WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"web-process.env.WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
      {"web-process.env.GST_REGISTRY_1_0", g_getenv("GST_REGISTRY_1_0")},
      {"network-process.found", "1"},
  };
  for (const auto& [name, value] : expected) {
    const auto found = program.find(name);
    if (found == program.end()) {
      ADD_FAILURE() << name << " is not reported";
    } else {
      EXPECT_EQ(found->second, value) << name;
    }
  }
  // The web process is confined, and sees the media registry's folder.
  const std::string registry = std::filesystem::path(g_getenv("GST_REGISTRY_1_0")).parent_path();
  EXPECT_NE(program.at("web-process.sandbox.mounts").find(registry + " (rw)"), std::string::npos)
      << program.at("web-process.sandbox.mounts");

  int runs = 0;
  for (const ReferenceRun& run : Runs(*server)) {
    SCOPED_TRACE(run.what);
    const std::string file = ::testing::TempDir() + "descripcion-" + std::to_string(getpid()) +
                             "-" + std::to_string(++runs) + ".txt";
    std::filesystem::remove(file);
    std::vector<std::string> argv = run.argv;
    argv.insert(argv.end(), {"--describe", file});
    ChildProcess reference(argv, SessionEnvironment(file + ".log"));
    auto blocks = [&](std::size_t n) {
      const bool in = WaitUntil([&] { return ReadBlocks(file).size() >= n; }, 60s, 50ms);
      if (!in) throw std::runtime_error("fewer than " + std::to_string(n) + " descriptions");
    };
    try {
      run.drive(blocks);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    int status = 0;
    ASSERT_TRUE(reference.WaitExit(60s, &status)) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::vector<Block> seen = ReadBlocks(file);
    std::vector<std::string> headings;
    for (const Block& block : seen) headings.push_back(block.heading);
    std::sort(headings.begin(), headings.end());
    std::vector<std::string> wanted = run.headings;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(headings, wanted);
    for (const Block& block : seen) {
      for (const auto& [name, value] : program) {
        const auto found = block.rows.find(name);
        if (found == block.rows.end()) {
          ADD_FAILURE() << block.heading << " does not report " << name;
        } else if (found->second != value) {
          ADD_FAILURE() << block.heading << ": " << name << "\n  reference: " << found->second
                        << "\n  program:   " << value;
        }
      }
      for (const auto& [name, value] : block.rows) {
        if (!program.count(name)) {
          ADD_FAILURE() << block.heading << " reports more: " << name << "=" << value;
        }
      }
    }
    // Kept for a look when something differed.
    if (!HasFailure()) {
      std::filesystem::remove(file);
      std::filesystem::remove(file + ".log");
    }
  }
}

// What the program starts of the desktop's (the browser a page's link is handed to) gets the
// session's environment back for every variable the program set for its engine: the drawing
// without the graphics hardware, the media framework's registry and the rest are the engine's.
TEST(EngineEnvironment, ALaunchOfAnotherProgramGetsTheSessionsValuesBack) {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "false", TRUE);  // the session's own
  g_unsetenv("GDK_GL");
  g_unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  engine::SettleEnvironment();
  ASSERT_STREQ(g_getenv("GDK_GL"), "disable");
  ASSERT_STREQ(g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  ASSERT_STREQ(g_getenv("MESA_SHADER_CACHE_DISABLE"), "true");
  ASSERT_NE(g_getenv("GST_REGISTRY_1_0"), nullptr);

  GAppLaunchContext* launch = g_app_launch_context_new();
  engine::LeaveOutEnvironment(launch);
  gchar** given = g_app_launch_context_get_environment(launch);
  EXPECT_EQ(g_environ_getenv(given, "GDK_GL"), nullptr);
  EXPECT_EQ(g_environ_getenv(given, "WEBKIT_DISABLE_COMPOSITING_MODE"), nullptr);
  EXPECT_EQ(g_environ_getenv(given, "GST_REGISTRY_1_0"), nullptr);
  EXPECT_STREQ(g_environ_getenv(given, "MESA_SHADER_CACHE_DISABLE"), "false");
  // The rest of the environment is the program's, which is the session's.
  EXPECT_STREQ(g_environ_getenv(given, "HOME"), g_getenv("HOME"));
  g_strfreev(given);
  g_object_unref(launch);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
