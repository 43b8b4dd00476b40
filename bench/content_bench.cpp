// What the site's media and live pages cost: the program and the engine floor
// (content_reference) in turn, on a private X server with a window manager and a sound server
// of their own, against the sample site on loopback. For each: one core's share of processor
// time while the television page plays in the main window, the same with the window
// minimised, and the memory (Pss of the whole process tree) with the television playing and
// the video channel's window open (its embedded player not started); then, started afresh, the
// share while the live quotes page updates in the main window, and with it minimised; then the
// time from choosing Radio on the home page to its sound at the sound server, once in a fresh
// runtime folder (where the media framework has no registry of its plugins yet) and once in
// the folder of the earlier starts.
//
//   orvando_content_bench [--seconds N] [--rounds R]
//
// Each round measures both sides, and alternates which goes first. Each ratio is taken round
// by round (the program against the floor of the same round, so that a busier round counts
// against both) and printed as the median of the rounds with their lowest and highest.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "folders.h"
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
  double radio_fresh = 0;  // seconds from the command to the sound
  double radio_warm = 0;
};

using Clock = std::chrono::steady_clock;

// The radio programme's tone, and the level above which it counts as playing (full scale is
// about 1; the media play at half of it).
constexpr double kRadioTone = 523;
constexpr double kPlaying = 0.05;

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
        return at != std::string::npos &&
               std::strtod(reports.back().c_str() + at + 2, nullptr) > past;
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
  if (!WaitForWindow(second_title, 30s, &second))
    throw std::runtime_error("no window " + second_title);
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
void MeasureQuotes(SiteServer& server, const std::vector<std::string>& argv,
                   const std::string& title, const std::string& quotes_keys,
                   std::chrono::seconds length, Figures& figures) {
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

// Starts the program or the floor on the home page, chooses Radio once the page is complete,
// and takes the time until its sound reaches the sound server. With fresh, the start gets a
// runtime folder of its own, empty, as on the first start of a session; the sound server is
// still reached through its socket in the shared one.
double MeasureRadio(const SoundServer& sound, const std::vector<std::string>& argv,
                    const std::string& title, const std::string& radio_keys, bool fresh) {
  ChildProcess::Options options;
  std::unique_ptr<TemporaryFolder> folder;
  if (fresh) {
    folder = std::make_unique<TemporaryFolder>("orvando-bench-runtime");
    options.env["XDG_RUNTIME_DIR"] = folder->path();
    options.env["PULSE_SERVER"] =
        std::string("unix:") + std::getenv("XDG_RUNTIME_DIR") + "/pulse/native";
  }
  std::optional<Clock::time_point> heard;
  Clock::time_point chosen;
  {
    ToneWatch watch(sound, kRadioTone, kPlaying);
    ChildProcess program(argv, options);
    unsigned long main = 0;
    if (!WaitForWindow(title, 30s, &main)) throw std::runtime_error("no window " + title);
    // As a person would: a moment after the home page has shown.
    std::this_thread::sleep_for(2s);
    if (!watch.Listening()) throw std::runtime_error("the recorder never delivered");
    chosen = Clock::now();
    KeyTo(main, radio_keys);
    WaitUntil(
        [&] {
          heard = watch.HeardAfter(chosen);
          return heard.has_value();
        },
        30s, 20ms);
    program.Terminate(5s);
  }
  folder.reset();
  if (!heard) throw std::runtime_error(title + ": the radio was not heard");
  return std::chrono::duration<double>(*heard - chosen).count();
}

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using Field = double (*)(const Figures&);

std::vector<double> Values(const std::vector<Figures>& rounds, Field field) {
  std::vector<double> values;
  for (const Figures& f : rounds) values.push_back(field(f));
  return values;
}

// A row of medians and of the round-by-round ratio: its median, lowest and highest.
void Row(const char* name, const std::vector<Figures>& program, const std::vector<Figures>& floor,
         Field field, const char* unit, double target, const char* also = "") {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < program.size(); ++r) {
    if (field(floor[r]) > 0) ratios.push_back(field(program[r]) / field(floor[r]));
  }
  if (ratios.empty()) ratios.push_back(0);
  const double median = MedianOf(ratios);
  std::printf("| %s | %.1f %s | %.1f %s | %.3f (%.3f–%.3f) | ≤ %.2f%s | %s |\n", name,
              MedianOf(Values(program, field)), unit, MedianOf(Values(floor, field)), unit, median,
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), target, also,
              median <= target ? "sí" : "no");
}

// A row of times against the floor's with a warm registry: the difference round by round.
void SoundRow(const char* name, const std::vector<Figures>& program, Field field,
              const std::vector<Figures>& floor) {
  const Field warm = [](const Figures& f) { return f.radio_warm; };
  std::vector<double> differences;
  for (std::size_t r = 0; r < program.size(); ++r)
    differences.push_back(field(program[r]) - warm(floor[r]));
  const double median = MedianOf(differences);
  std::printf("| %s | %.2f s | %.2f s | %+.2f s (%+.2f–%+.2f) | ≤ +0.50 s | %s |\n", name,
              MedianOf(Values(program, field)), MedianOf(Values(floor, warm)), median,
              *std::min_element(differences.begin(), differences.end()),
              *std::max_element(differences.begin(), differences.end()),
              median <= 0.5 ? "sí" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::seconds length = 10s;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      length = std::chrono::seconds(std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
  }
  try {
    VirtualDisplay display;
    display.SetUp();
    // The program is built for the bench's port: a network of this run's own keeps it free.
    OwnLoopback(ORVANDO_BENCH_PORT);
    SoundServer sound;
    SiteServer server(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, ORVANDO_BENCH_PORT);
    const std::string home = server.root() + "/forex/Plimsa/index.html";
    const std::string tv = server.root() + "/forex/Plimsa/tv.html";
    const std::string radio = server.root() + "/forex/Plimsa/radio.html";
    const std::string youtube = server.root() + "/forex/Plimsa/Youtube.html";
    const std::string quotes = server.root() + kQuotesPage;
    std::vector<Figures> program(rounds);
    std::vector<Figures> floor(rounds);
    const auto measure_program = [&](Figures& figures) {
      // The video channel's window opens with Alt+O, Y in the program.
      MeasureTv(server, {ORVANDO_BENCH_PROGRAM}, "Orvando v1.0", "alt+t", {"alt+o", "y"},
                "Youtube Relax", length, figures);
      // The program reaches the quotes from its home page's link to them, the ninth stop of
      // the keyboard's tour of the page.
      MeasureQuotes(server, {ORVANDO_BENCH_PROGRAM}, "Orvando v1.0",
                    "Tab Tab Tab Tab Tab Tab Tab Tab Tab Return", length, figures);
      figures.radio_fresh =
          MeasureRadio(sound, {ORVANDO_BENCH_PROGRAM}, "Orvando v1.0", "alt+r", true);
      figures.radio_warm =
          MeasureRadio(sound, {ORVANDO_BENCH_PROGRAM}, "Orvando v1.0", "alt+r", false);
    };
    const auto measure_floor = [&](Figures& figures) {
      MeasureTv(server, {ORVANDO_CONTENT_REFERENCE, tv, youtube}, "Referencia medios", "",
                {"alt+c"}, "Referencia medios 2", length, figures);
      MeasureQuotes(server, {ORVANDO_CONTENT_REFERENCE, quotes, youtube}, "Referencia medios", "",
                    length, figures);
      const std::vector<std::string> argv{ORVANDO_CONTENT_REFERENCE, home, youtube, radio};
      figures.radio_fresh = MeasureRadio(sound, argv, "Referencia medios", "alt+r", true);
      figures.radio_warm = MeasureRadio(sound, argv, "Referencia medios", "alt+r", false);
    };
    // Each round changes which of the two goes first, so that neither always finds the
    // machine as the other left it.
    for (int r = 0; r < rounds; ++r) {
      std::fprintf(stderr, "[content] ronda %d de %d\n", r + 1, rounds);
      if (r % 2 == 0) {
        measure_program(program[r]);
        measure_floor(floor[r]);
      } else {
        measure_floor(floor[r]);
        measure_program(program[r]);
      }
    }
    std::printf(
        "%d rondas de %lld s por cifra; razón: mediana de las razones ronda a ronda (la más baja y "
        "la "
        "más alta).\n\n",
        rounds, static_cast<long long>(length.count()));
    std::printf(
        "| Cifra | Orvando | Referencia | Razón | Objetivo | Cumple "
        "|\n|---|---|---|---|---|---|\n");
    Row(
        "CPU, Tv reproduciéndose", program, floor, [](const Figures& f) { return f.visible_cpu; },
        "%", 1.05);
    Row(
        "CPU, Tv con la ventana minimizada", program, floor,
        [](const Figures& f) { return f.hidden_cpu; }, "%", 1.05, "; ≤ 0.25 × visible");
    Row(
        "CPU, cotizaciones en directo", program, floor,
        [](const Figures& f) { return f.quotes_cpu; }, "%", 1.05);
    Row(
        "CPU, cotizaciones con la ventana minimizada", program, floor,
        [](const Figures& f) { return f.quotes_hidden_cpu; }, "%", 1.05, "; ≤ 0.25 × visible");
    Row(
        "Pss, Tv y la ventana de vídeo", program, floor,
        [](const Figures& f) { return static_cast<double>(f.pss_kb) / 1024; }, "MiB", 1.05);
    SoundRow(
        "Primer sonido de Radio, registro de medios ya hecho", program,
        [](const Figures& f) { return f.radio_warm; }, floor);
    SoundRow(
        "Primer sonido de Radio, carpeta de ejecución nueva", program,
        [](const Figures& f) { return f.radio_fresh; }, floor);
    std::printf("\nLa referencia en una carpeta de ejecución nueva: %.2f s (mediana).\n",
                MedianOf(Values(floor, [](const Figures& f) { return f.radio_fresh; })));
    display.TearDown();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvando_content_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
