// Runs the program's main window in this process and each benchmark reference as a program of
// its own on the same virtual display, and compares what the engine reports of their views'
// set-up: the references' figures stand for the program's only while the two agree.
#include <webkit2/webkit2.h>

#include <map>
#include <sstream>

#include "app_fixture.h"
#include "engine_setup.h"
#include "process_tools.h"
#include "visualizer.h"

#ifndef ORVANDO_REFERENCES
#error "ORVANDO_REFERENCES names the benchmarks' reference programs, separated by '|'"
#endif

namespace orvando::testing {
namespace {

using Description = std::map<std::string, std::string>;

Description Of(const std::vector<std::pair<std::string, std::string>>& rows) {
  return Description(rows.begin(), rows.end());
}

Description Parse(const std::string& text) {
  Description out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) out[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return out;
}

std::vector<std::string> References() {
  std::vector<std::string> paths;
  std::istringstream in(ORVANDO_REFERENCES);
  for (std::string path; std::getline(in, path, '|');) paths.push_back(path);
  return paths;
}

class EngineSetup : public AppTest {};

TEST_F(EngineSetup, TheReferencesViewsReportTheSameSetUpAsTheProgramsPanes) {
  Application& a = Started();
  auto* main = a.Get<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  const Description program = Of(engine::Describe(main->pane()->view()));
  // The settings that the figures hang on are among what is compared.
  for (const char* name :
       {"settings.hardware-acceleration-policy", "context.sandbox", "data.ephemeral", "data.folder",
        "data.origin-quota-megabytes", "data.total-quota-megabytes", "data.persistent-credentials",
        "cookies.accept-policy", "gtk.overlay-scrolling", "env.GST_REGISTRY_1_0", "env.GDK_GL",
        "env.WEBKIT_DISABLE_COMPOSITING_MODE", "env.WEBKIT_DISABLE_DMABUF_RENDERER",
        "env.WEBKIT_WEB_RENDER_DEVICE_FILE", "policies.autoplay"}) {
    EXPECT_EQ(program.count(name), 1u) << name << " is not reported";
  }
  EXPECT_EQ(program.at("context.sandbox"), "1");
  EXPECT_EQ(program.at("gtk.overlay-scrolling"), "0");
  EXPECT_EQ(program.at("env.GDK_GL"), "disable");
  EXPECT_EQ(program.at("env.WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  // The pages' storage has a folder of its own, which the engine's quotas need.
  EXPECT_EQ(program.at("data.ephemeral"), "0");
  EXPECT_EQ(program.at("data.folder"), "private, in the runtime folder");
  EXPECT_EQ(program.at("data.origin-quota-megabytes"),
            std::to_string(engine::kOriginStorageMegabytes));
  EXPECT_EQ(program.at("data.total-quota-megabytes"),
            std::to_string(engine::kTotalStorageMegabytes));
  EXPECT_EQ(program.at("data.persistent-credentials"), "0");

  const std::vector<std::string> references = References();
  ASSERT_EQ(references.size(), 4u);
  for (const std::string& reference : references) {
    const CommandResult run = RunCommand({reference, "--describe"}, std::chrono::seconds(60));
    ASSERT_TRUE(run.ok()) << reference << ": " << run.err;
    const Description seen = Parse(run.out);
    for (const auto& [name, value] : program) {
      const auto found = seen.find(name);
      if (found == seen.end()) {
        ADD_FAILURE() << reference << " does not report " << name;
      } else {
        EXPECT_EQ(found->second, value) << reference << ": " << name;
      }
    }
    EXPECT_EQ(seen.size(), program.size()) << reference << " reports other settings";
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
