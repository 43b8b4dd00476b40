// Other browsers on the same engine, each as it comes, in a private instance with a home of its
// own that is thrown away after it: how long until its window shows the home page's title, and
// the memory of the browser's processes with that one page. surf puts the load's progress in
// front of the title ("[40%] ...") and drops it when the load ends, so its figure runs to the
// complete page, as the program's does. The others show the title as soon as the page's head
// has been read, at or before the page is complete: their figure is at most what it would be
// to the complete page. A peer that is not installed or that fails is reported as such, and
// never stops the benchmark.
#include <glib.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "figures.h"

namespace orvando::bench {
namespace {

using namespace std::chrono_literals;

struct Peer {
  std::string name;      // its package's program, looked up in PATH
  std::string measured;  // the process whose tree is the browser (not its session bus)
  std::vector<std::string> (*argv)(const std::string& program, const std::string& uri);
  void (*prepare)(const Environment& home);
  bool title_shows_progress;  // its title carries the load's progress until the load ends
};

void NothingToPrepare(const Environment&) {}

// The browser would otherwise fetch lists of blocked content and of unsafe sites from the
// internet at start; the benchmark reaches nothing beyond loopback.
void KeepEpiphanyOffline(const Environment& home) {
  const std::filesystem::path dir =
      std::filesystem::path(home.at("XDG_CONFIG_HOME")) / "glib-2.0" / "settings";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "keyfile") << "[org/gnome/epiphany/web]\n"
                                    "enable-adblock=false\n"
                                    "enable-safe-browsing=false\n"
                                    "content-filters=@as []\n"
                                    "use-google-search-suggestions=false\n";
}

// One row per peer: the program, the process measured, its command line, what its home needs.
const Peer kPeers[] = {
    {"surf", "surf",
     [](const std::string& p, const std::string& uri) {
       return std::vector<std::string>{p, uri};
     },
     NothingToPrepare, true},
    // -U: an instance of its own, not a new window of one already running.
    {"luakit", "luakit",
     [](const std::string& p, const std::string& uri) {
       return std::vector<std::string>{p, "-U", uri};
     },
     NothingToPrepare, false},
    // A private instance needs a session bus, which dbus-run-session gives it and takes away
    // with it.
    {"epiphany", "epiphany",
     [](const std::string& p, const std::string& uri) {
       return std::vector<std::string>{"dbus-run-session", "--", p, "--private-instance", uri};
     },
     KeepEpiphanyOffline, false},
};

std::string FindInPath(const std::string& name) {
  gchar* path = g_find_program_in_path(name.c_str());
  const std::string found = path ? path : "";
  g_free(path);
  return found;
}

pid_t Measured(const Session& session, pid_t root, const std::string& name) {
  for (pid_t pid : session.Tree(root)) {
    if (testing::ProcessName(pid) == name) return pid;
  }
  return root;
}

void MeasurePeer(Session& session, Results& results, const Peer& peer, const std::string& program) {
  Environment env = session.ThrowawayHome(peer.name);
  // Only the browser is measured: no accessibility bus and no settings daemon are started for it.
  env["NO_AT_BRIDGE"] = "1";
  env["GSETTINGS_BACKEND"] = "keyfile";
  peer.prepare(env);
  const std::string title = HomeTitle();
  Running running =
      session.Launch(peer.name, "par-" + peer.name, peer.argv(program, HomeUri(session)), env);
  try {
    running.main = session.WaitShown(
        running,
        [&](const testing::WindowChange& c) {
          // Loading progress in the title ("[40%] ...") means the page is still coming.
          return c.viewable && !c.override_redirect && c.title.find(title) != std::string::npos &&
                 c.title.find("%]") == std::string::npos;
        },
        peer.name + " con la portada", running.started);
    const pid_t measured = Measured(session, running.process.pid(), peer.measured);
    session.Settle(measured);
    std::string split;
    results.Add("par_arranque." + peer.name, Ms(running.main.at - running.started).count());
    results.Add("par_pss." + peer.name, static_cast<double>(session.Pss(measured, &split)) / 1024);
    results.notes["par_pss." + peer.name] = split;
    session.Close(running.main.id);
    if (!running.process.WaitExit(10s)) {
      for (pid_t pid : testing::DescendantPids(running.process.pid())) kill(pid, SIGTERM);
      running.process.Terminate();
    }
    session.CheckNoneLeft(peer.name);
  } catch (const std::exception& error) {
    for (pid_t pid : testing::DescendantPids(running.process.pid())) kill(pid, SIGKILL);
    running.process.Terminate(0ms);
    results.notes["par_fallo." + peer.name] = error.what();
    session.Say(peer.name + ": " + error.what());
  }
}

}  // namespace

void Peers(Session& session, Results& results) {
  for (const Peer& peer : kPeers) {
    const std::string program = FindInPath(peer.name);
    if (program.empty()) {
      results.notes["par_fallo." + peer.name] = "no instalado";
      continue;
    }
    MeasurePeer(session, results, peer, program);
  }
}

void PeerRows(const Results& r, Rows& rows) {
  if (!r.Of("arranque.programa").empty()) {
    rows.push_back({"Orvando (hasta la ventana completa)", Fixed(r.Median("arranque.programa"), 1),
                    Fixed(r.Median("una_pagina.programa"), 1), "", "", ""});
  }
  for (const Peer& peer : kPeers) {
    const auto failed = r.notes.find("par_fallo." + peer.name);
    if (r.Of("par_arranque." + peer.name).empty()) {
      rows.push_back(
          {peer.name, failed != r.notes.end() ? failed->second : "sin medida", "", "", "", ""});
      continue;
    }
    rows.push_back({peer.name + (peer.title_shows_progress ? " (hasta la página completa)"
                                                           : " (hasta el título de la portada)"),
                    Fixed(r.Median("par_arranque." + peer.name), 1),
                    Fixed(r.Median("par_pss." + peer.name), 1),
                    Ratio(r.Median("arranque.programa"), r.Median("par_arranque." + peer.name)),
                    Ratio(r.Median("una_pagina.programa"), r.Median("par_pss." + peer.name)),
                    failed != r.notes.end() ? "falló una vez: " + failed->second : ""});
  }
}

}  // namespace orvando::bench
