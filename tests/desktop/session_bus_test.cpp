// Which session bus the program takes its id on: each case sets up a session (a bus of the
// test's own, named or in the runtime folder, or none at all, with a dbus-launch on the PATH
// that notes whether anyone ran it) and asks in a child process of its own, where GLib has
// found no bus yet.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "desktop_support.h"
#include "registration.h"

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;

struct BusCase {
  const char* name;
  bool named;           // DBUS_SESSION_BUS_ADDRESS names the test's bus
  bool runtime_socket;  // the test's bus listens at $XDG_RUNTIME_DIR/bus
  bool runtime_file;    // $XDG_RUNTIME_DIR/bus is a plain file
  bool found;           // the program takes a bus
};

void PrintTo(const BusCase& c, std::ostream* out) { *out << c.name; }

class SessionBusLookup : public ::testing::TestWithParam<BusCase> {};

// The outcome in a fresh child, with the session's bus address replaced by env's, if any: 0 a
// connection whose peer answers, 1 none, 2 a connection that does not answer. A bounded wait: a
// child that hangs is killed and fails the case.
int LookUpInChild(const std::map<std::string, std::string>& env) {
  const pid_t child = fork();
  if (child == 0) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    GDBusConnection* bus = NamedSessionBus();
    if (bus == nullptr) _exit(1);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    _exit(reply != nullptr ? 0 : 2);
  }
  int status = -1;
  for (int waited = 0; waited < 200; ++waited) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
    usleep(50 * 1000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

TEST_P(SessionBusLookup, TakesOnlyABusTheSessionNames) {
  const BusCase& c = GetParam();
  TemporaryFolder folder("orvando-bus-lookup");
  const std::string runtime = folder.path() + "/runtime";
  const std::string tools = folder.path() + "/bin";
  const std::string launched = folder.path() + "/dbus-launch-ran";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::create_directories(tools);
  // GLib's last resort, when the session names no bus, is to have dbus-launch start one for the
  // display: this one only notes that it was asked, and gives no bus.
  {
    std::ofstream script(tools + "/dbus-launch");
    script << "#!/bin/sh\ntouch '" << launched << "'\nexit 1\n";
  }
  fs::permissions(tools + "/dbus-launch", fs::perms::owner_all);
  if (c.runtime_file) std::ofstream(runtime + "/bus") << "not a socket\n";

  std::unique_ptr<SessionBus> bus;
  if (c.named || c.runtime_socket) {
    bus = std::make_unique<SessionBus>(c.runtime_socket ? runtime + "/bus" : "");
  }
  std::map<std::string, std::string> env{
      {"XDG_RUNTIME_DIR", runtime},
      {"PATH", tools + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")},
      // An X display for dbus-launch to start a bus for, as a desktop session has.
      {"DISPLAY", ":0"}};
  if (c.named) env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();

  const int outcome = LookUpInChild(env);
  EXPECT_EQ(outcome, c.found ? 0 : 1) << "0 a bus, 1 none, 2 a dead one";
  EXPECT_FALSE(fs::exists(launched)) << "dbus-launch was run to start a bus";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, SessionBusLookup,
    ::testing::Values(BusCase{"NamedInTheEnvironment", true, false, false, true},
                      BusCase{"InTheRuntimeFolder", false, true, false, true},
                      BusCase{"NoneNamed", false, false, false, false},
                      BusCase{"ARuntimeFileThatIsNoSocket", false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando::testing
