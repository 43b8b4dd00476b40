// What the site's media and live pages cost: the program and the engine floor
// (content_reference) in turn, on a private X server with a window manager and a sound server
// of their own, against the sample site on loopback. For each: one core's share of processor
// time while the television page plays in the main window, the same with the window
// minimised, and the memory (Pss of the whole process tree) with the television playing and
// the video channel's window open (its embedded player not started); then, started afresh, the
// share while the live quotes page updates in the main window, and with it minimised.
//
//   orvando_content_bench [--seconds N] [--rounds R]
//
// With several rounds each figure is the median of its rounds.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "own_loopback.h"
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
  double quotes_cpu = 0;
  double quotes_hidden_cpu = 0;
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

constexpr const char* kQuotesPage = "/forex/Plimsa/cotizaciones.html";
constexpr const char* kQuotesFeed = "/_live/cotizaciones";

void MeasureTv(SiteServer& server, const std::vector<std::string>& argv, const std::string& title,
               const std::string& tv_keys, const std::vector<std::string>& second_keys,
               const std::string& second_title, std::chrono::seconds length, Figures& figures) {
  server.ClearLog();
  ChildProcess program(argv);
  unsigned long main = 0;
  if (!WaitForWindow(title, 30s, &main)) throw std::runtime_error("no window " + title);
  if (!tv_keys.empty()) KeyTo(main, tv_keys);
  if (!Plays(server, "tv", 1.0)) throw std::runtime_error(title + ": the television did not play");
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
}

// quotes_keys take the main window from where it starts to the quotes page; none when it
// starts there.
void MeasureQuotes(SiteServer& server, const std::vector<std::string>& argv, const std::string& title,
                   const std::string& quotes_keys, std::chrono::seconds length, Figures& figures) {
  server.ClearLog();
  ChildProcess program(argv);
  unsigned long main = 0;
  if (!WaitForWindow(title, 30s, &main)) throw std::runtime_error("no window " + title);
  if (!quotes_keys.empty()) {
    // Once the start page is complete, so that its links take the strokes.
    std::this_thread::sleep_for(2s);
    KeyTo(main, quotes_keys);
  }
  if (!server.WaitForRequest(kQuotesPage, 20s) || !server.WaitForRequest(kQuotesFeed, 20s)) {
    throw std::runtime_error(title + ": the quotes page did not open its feed");
  }
  // The page reports every twentieth quote it has taken in: two reports, ten seconds of updates.
  if (!WaitUntil([&] { return server.Reports("cotizaciones").size() >= 2; }, 30s, 100ms)) {
    throw std::runtime_error(title + ": the quotes page takes in no quotes");
  }
  figures.quotes_cpu = CpuShare(program.pid(), length);
  Minimise(main);
  figures.quotes_hidden_cpu = CpuShare(program.pid(), length);
  program.Terminate(5s);
}

// The median of each figure over the rounds.
Figures Median(std::vector<Figures> rounds) {
  const auto median = [&](auto field) {
    std::vector<double> values;
    for (const Figures& f : rounds) values.push_back(static_cast<double>(f.*field));
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  Figures m;
  m.visible_cpu = median(&Figures::visible_cpu);
  m.hidden_cpu = median(&Figures::hidden_cpu);
  m.pss_kb = static_cast<long>(median(&Figures::pss_kb));
  m.quotes_cpu = median(&Figures::quotes_cpu);
  m.quotes_hidden_cpu = median(&Figures::quotes_hidden_cpu);
  return m;
}

void Row(const char* name, double program, double floor, const char* unit, const char* target) {
  std::printf("| %s | %.1f %s | %.1f %s | %.2f | %s |\n", name, program, unit, floor, unit, program / floor, target);
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::seconds length = 10s;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) length = std::chrono::seconds(std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  try {
    VirtualDisplay display;
    display.SetUp();
    // The program is built for the bench's port: a network of this run's own keeps it free.
    OwnLoopback(ORVANDO_BENCH_PORT);
    SoundServer sound;
    SiteServer server(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, ORVANDO_BENCH_PORT);
    const std::string tv = server.root() + "/forex/Plimsa/tv.html";
    const std::string youtube = server.root() + "/forex/Plimsa/Youtube.html";
    const std::string quotes = server.root() + kQuotesPage;
    std::vector<Figures> program(rounds);
    std::vector<Figures> floor(rounds);
    const auto measure_program = [&](Figures& figures) {
      // The video channel's window opens with Alt+O, Y in the program.
      MeasureTv(server, {ORVANDO_BENCH_PROGRAM}, "Orvando v1.0", "alt+t", {"alt+o", "y"}, "Youtube Relax", length,
                figures);
      // The program reaches the quotes from its home page's link to them, the ninth stop of
      // the keyboard's tour of the page.
      MeasureQuotes(server, {ORVANDO_BENCH_PROGRAM}, "Orvando v1.0", "Tab Tab Tab Tab Tab Tab Tab Tab Tab Return",
                    length, figures);
    };
    const auto measure_floor = [&](Figures& figures) {
      MeasureTv(server, {ORVANDO_CONTENT_REFERENCE, tv, youtube}, "Referencia medios", "", {"alt+c"},
                "Referencia medios 2", length, figures);
      MeasureQuotes(server, {ORVANDO_CONTENT_REFERENCE, quotes, youtube}, "Referencia medios", "", length, figures);
    };
    // Each round changes which of the two goes first, so that neither always finds the
    // machine as the other left it.
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) {
        measure_program(program[r]);
        measure_floor(floor[r]);
      } else {
        measure_floor(floor[r]);
        measure_program(program[r]);
      }
    }
    const Figures p = Median(program);
    const Figures f = Median(floor);
    if (rounds > 1) std::printf("Mediana de %d rondas de %lld s por cifra.\n\n", rounds, static_cast<long long>(length.count()));
    std::printf("| Cifra | Orvando | Referencia | Razón | Objetivo |\n|---|---|---|---|---|\n");
    Row("CPU, Tv reproduciéndose", p.visible_cpu, f.visible_cpu, "%", "≤ 1.05");
    Row("CPU, Tv con la ventana minimizada", p.hidden_cpu, f.hidden_cpu, "%", "≤ 1.05; ≤ 0.25 × visible");
    Row("CPU, cotizaciones en directo", p.quotes_cpu, f.quotes_cpu, "%", "≤ 1.05");
    Row("CPU, cotizaciones con la ventana minimizada", p.quotes_hidden_cpu, f.quotes_hidden_cpu, "%",
        "≤ 1.05; ≤ 0.25 × visible");
    Row("Pss, Tv y la ventana de vídeo", p.pss_kb / 1024.0, f.pss_kb / 1024.0, "MiB", "≤ 1.05");
    display.TearDown();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvando_content_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
