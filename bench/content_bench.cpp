// What the site's media cost: the program and the engine floor (content_reference) in turn,
// on a private X server with a window manager and a sound server of their own, against the
// sample site on loopback. For each: one core's share of processor time while the television
// page plays in the main window, the same with the window minimised, and the memory (Pss of
// the whole process tree) with the television playing and the video channel's window open
// (its embedded player not started).
//
//   orvando_content_bench [--seconds N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "process_tools.h"
#include "site_server.h"
#include "sound_server.h"
#include "virtual_display.h"
#include "xdo.h"

#ifndef ORVANDO_BENCH_PORT
#error "ORVANDO_BENCH_PORT names the port the benchmark's program was built for"
#endif

namespace {

using namespace std::chrono_literals;
using namespace orvando::testing;

struct Figures {
  double visible_cpu = 0;  // percent of one core
  double hidden_cpu = 0;
  long pss_kb = 0;
};

std::vector<pid_t> Tree(pid_t root) {
  std::vector<pid_t> pids = DescendantPids(root);
  pids.push_back(root);
  return pids;
}

double CpuShare(pid_t root, std::chrono::seconds length) {
  const double before = CpuSeconds(Tree(root));
  std::this_thread::sleep_for(length);
  return 100.0 * (CpuSeconds(Tree(root)) - before) / static_cast<double>(length.count());
}

// Waits until the page under the name reports its media playing past the given second.
bool Plays(const SiteServer& server, const std::string& from, double past) {
  return WaitUntil(
      [&] {
        const auto reports = server.Reports(from);
        if (reports.empty()) return false;
        const auto at = reports.back().find("t=");
        return at != std::string::npos && std::strtod(reports.back().c_str() + at + 2, nullptr) > past;
      },
      30s, 100ms);
}

void Minimise(unsigned long id) {
  RunCommand({"xdotool", "windowminimize", std::to_string(id)}, 10s);
  std::this_thread::sleep_for(2s);
}

Figures Measure(SiteServer& server, const std::vector<std::string>& argv, const std::string& title,
                const std::string& tv_keys, const std::vector<std::string>& second_keys, const std::string& second_title,
                std::chrono::seconds length) {
  server.ClearLog();
  ChildProcess program(argv);
  unsigned long main = 0;
  if (!WaitForWindow(title, 30s, &main)) throw std::runtime_error("no window " + title);
  if (!tv_keys.empty()) KeyTo(main, tv_keys);
  if (!Plays(server, "tv", 1.0)) throw std::runtime_error(title + ": the television did not play");
  Figures figures;
  figures.visible_cpu = CpuShare(program.pid(), length);
  // The menu takes a moment to open its drop-down between strokes.
  for (const std::string& keys : second_keys) {
    KeyTo(main, keys);
    std::this_thread::sleep_for(300ms);
  }
  unsigned long second = 0;
  if (!WaitForWindow(second_title, 30s, &second)) throw std::runtime_error("no window " + second_title);
  // Its player waits for a click, as embedded players do; the window's page is complete.
  std::this_thread::sleep_for(3s);
  figures.pss_kb = PssKilobytes(Tree(program.pid()));
  CloseWindow(second);
  std::this_thread::sleep_for(2s);
  Minimise(main);
  figures.hidden_cpu = CpuShare(program.pid(), length);
  program.Terminate(5s);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::seconds length = 10s;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) length = std::chrono::seconds(std::atoi(argv[++i]));
  }
  try {
    VirtualDisplay display;
    display.SetUp();
    SoundServer sound;
    SiteServer server(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, ORVANDO_BENCH_PORT);
    const std::string tv = server.root() + "/forex/Plimsa/tv.html";
    const std::string youtube = server.root() + "/forex/Plimsa/Youtube.html";
    // The video channel's window opens with Alt+O, Y in the program and Alt+C in the floor.
    const Figures program = Measure(server, {ORVANDO_BENCH_PROGRAM}, "Orvando v1.0", "alt+t", {"alt+o", "y"},
                                    "Youtube Relax", length);
    const Figures floor = Measure(server, {ORVANDO_CONTENT_REFERENCE, tv, youtube}, "Referencia medios", "",
                                  {"alt+c"}, "Referencia medios 2", length);
    std::printf("| Cifra | Orvando | Referencia | Razón | Objetivo |\n|---|---|---|---|---|\n");
    std::printf("| CPU, Tv reproduciéndose | %.1f %% | %.1f %% | %.2f | ≤ 1.05 |\n", program.visible_cpu,
                floor.visible_cpu, program.visible_cpu / floor.visible_cpu);
    std::printf("| CPU, Tv con la ventana minimizada | %.1f %% | %.1f %% | %.2f | ≤ 1.05; ≤ 0.25 × visible |\n",
                program.hidden_cpu, floor.hidden_cpu, program.hidden_cpu / floor.hidden_cpu);
    std::printf("| Pss, Tv y la ventana de vídeo | %.1f MiB | %.1f MiB | %.2f | ≤ 1.05 |\n", program.pss_kb / 1024.0,
                floor.pss_kb / 1024.0, static_cast<double>(program.pss_kb) / floor.pss_kb);
    display.TearDown();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvando_content_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
