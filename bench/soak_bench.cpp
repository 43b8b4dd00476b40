// A trading day's soak: a page of quotes left open for the better part of half an hour in the
// program's main window and, at the same time, beside it on the same screen, in the engine
// floor (content_reference), both against the sample site on loopback, on a private X server
// with a window manager. Every few seconds it reads each side's memory (Pss of its whole
// process tree, and the part of it that is the processes' own) and processor time; at the
// end it prints how fast each side's memory grew over the last third of the run (a straight
// line fitted to the readings, in MiB per hour, with its standard error) and each side's
// processor share.
//
// The page (tests/support/server/fixtures/jornada.html) takes quotes twenty times a second and
// on every one rebuilds its table and redraws its chart; --pagina cotizaciones takes the site's
// own live quotes page instead (four a second, drawn once per screen frame). The program
// reaches the page from its home page's request, which the server redirects to it.
//
// Both sides climb for about a quarter of an hour (the engine's caches and script heap find
// their size) and stay level after it: a run shorter than that cannot tell settling from a
// leak, so the default run is 24 minutes and its last third starts after 16.
//
//   orvando_soak_bench [--minutes M] [--every-seconds S] [--pagina jornada|cotizaciones]
//                      [--csv FILE]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_tools.h"
#include "site_server.h"
#include "virtual_display.h"
#include "xdo.h"

#ifndef ORVANDO_BENCH_PORT
#error "ORVANDO_BENCH_PORT names the port the benchmark's program was built for"
#endif

namespace {

using namespace std::chrono_literals;
using namespace orvando::testing;
using Clock = std::chrono::steady_clock;

constexpr const char* kHomePath = "/forex/Plimsa/index.html";

struct Page {
  const char* name;
  const char* path;
  double per_second;  // quotes the feed pushes
  int per_report;     // quotes between two of the page's reports
  bool named;         // whether the page reports under the name after "?" in its address
};

// The pages a soak can run: the stress page, and the site's own.
constexpr Page kPages[] = {
    {"jornada", "/_fixtures/jornada.html", 20, 100, true},
    {"cotizaciones", "/forex/Plimsa/cotizaciones.html", 4, 20, false},
};

struct Reading {
  double at = 0;  // seconds since both pages were live
  long pss_kb = 0;
  long own_kb = 0;
  double cpu_seconds = 0;
};

struct Side {
  const char* what;
  std::unique_ptr<ChildProcess> process;
  std::vector<Reading> readings;
};

std::vector<pid_t> Tree(pid_t root) {
  std::vector<pid_t> pids = DescendantPids(root);
  pids.push_back(root);
  return pids;
}

Reading Read(pid_t root, double at) {
  const std::vector<pid_t> pids = Tree(root);
  return {at, PssKilobytes(pids), OwnPssKilobytes(pids), CpuSeconds(pids)};
}

// The slope of the least-squares line through the readings from `from` seconds on, in MiB per
// hour, of the figure field picks, and its standard error: the script heap rises and falls by
// tens of MiB between collections, so that a line over minutes is known only so well.
struct Growth {
  double per_hour = 0;
  double error = 0;
};
Growth GrowthPerHour(const std::vector<Reading>& readings, double from, long Reading::*field) {
  std::vector<std::pair<double, double>> points;
  for (const Reading& r : readings) {
    if (r.at >= from) points.emplace_back(r.at / 3600.0, static_cast<double>(r.*field) / 1024.0);
  }
  const double n = static_cast<double>(points.size());
  if (n < 3) return {};
  double mx = 0, my = 0;
  for (const auto& [x, y] : points) {
    mx += x / n;
    my += y / n;
  }
  double sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sxx += (x - mx) * (x - mx);
    sxy += (x - mx) * (y - my);
  }
  if (sxx <= 0) return {};
  const double slope = sxy / sxx;
  double residuals = 0;
  for (const auto& [x, y] : points) {
    const double e = y - my - slope * (x - mx);
    residuals += e * e;
  }
  return {slope, std::sqrt(residuals / (n - 2) / sxx)};
}

// One core's share, in percent, between the first reading at or after from and the last.
double CpuShare(const std::vector<Reading>& readings, double from) {
  const Reading* first = nullptr;
  for (const Reading& r : readings) {
    if (r.at >= from) {
      first = &r;
      break;
    }
  }
  const Reading& last = readings.back();
  if (!first || last.at <= first->at) return 0;
  return 100.0 * (last.cpu_seconds - first->cpu_seconds) / (last.at - first->at);
}

// The quotes a side's page has reported taking in so far, by the last of its reports.
double Taken(const SiteServer& server, const std::string& from) {
  const auto reports = server.Reports(from);
  if (reports.empty()) return 0;
  const auto at = reports.back().find("n=");
  return at == std::string::npos ? 0 : std::strtod(reports.back().c_str() + at + 2, nullptr);
}

void Usage(const char* argv0) {
  std::fprintf(stderr,
               "uso: %s [--minutes M] [--every-seconds S] [--pagina jornada|cotizaciones] "
               "[--csv ARCHIVO]\n",
               argv0);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 24;
  double every = 2;
  const Page* page = &kPages[0];
  std::string csv;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage(argv[0]);
    if (arg == "--minutes") {
      minutes = std::atof(argv[++i]);
    } else if (arg == "--every-seconds") {
      every = std::atof(argv[++i]);
    } else if (arg == "--pagina") {
      const std::string name = argv[++i];
      page = nullptr;
      for (const Page& p : kPages) {
        if (name == p.name) page = &p;
      }
      if (!page) Usage(argv[0]);
    } else if (arg == "--csv") {
      csv = argv[++i];
    } else {
      Usage(argv[0]);
    }
  }
  if (minutes <= 0 || every <= 0) Usage(argv[0]);
  const double length = minutes * 60;

  try {
    VirtualDisplay display;
    display.SetUp();
    SiteServer server(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, ORVANDO_BENCH_PORT);
    const std::string uri = server.root() + page->path;
    const std::string program_name = page->named ? "programa" : page->name;
    const std::string floor_name = page->named ? "referencia" : page->name;
    // The program's home page is the soak page today.
    server.Redirect(kHomePath, std::string(page->path) + (page->named ? "?programa" : ""));

    Side program{"Orvando",
                 std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_BENCH_PROGRAM}),
                 {}};
    Side floor{"la referencia",
               std::make_unique<ChildProcess>(std::vector<std::string>{
                   ORVANDO_CONTENT_REFERENCE, uri + (page->named ? "?referencia" : ""), uri}),
               {}};
    unsigned long program_window = 0, floor_window = 0;
    if (!WaitForWindow("Orvando v1.0", 60s, &program_window))
      throw std::runtime_error("no window Orvando v1.0");
    if (!WaitForWindow("Referencia medios", 60s, &floor_window))
      throw std::runtime_error("no window Referencia medios");
    // Side by side, neither covering the other: the main window sits at the screen's corner.
    RunCommand({"xdotool", "windowmove", std::to_string(floor_window), "520", "0"}, 10s);

    // Both pages have taken in their first quotes.
    const auto live = [&] {
      if (page->named) return Taken(server, program_name) > 0 && Taken(server, floor_name) > 0;
      return server.Reports(page->name).size() >= 4;
    };
    if (!WaitUntil(live, 60s, 100ms)) throw std::runtime_error("the pages take in no quotes");
    const auto start = Clock::now();
    std::fprintf(stderr, "[soak] %s: %.0f min, una lectura cada %.0f s; pantalla %s\n", page->name,
                 minutes, every, display.display().c_str());

    for (int n = 0;; ++n) {
      const double at = std::chrono::duration<double>(Clock::now() - start).count();
      for (Side* side : {&program, &floor}) {
        if (!side->process->Running())
          throw std::runtime_error(std::string(side->what) + " ended during the soak");
        side->readings.push_back(Read(side->process->pid(), at));
      }
      if (n % static_cast<int>(std::max(1.0, 60 / every)) == 0) {
        std::fprintf(stderr, "[soak] %5.1f min: Orvando %.1f MiB, referencia %.1f MiB\n", at / 60,
                     program.readings.back().pss_kb / 1024.0,
                     floor.readings.back().pss_kb / 1024.0);
      }
      if (at >= length) break;
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(every * (n + 1))));
    }
    const double elapsed = program.readings.back().at;
    const double program_taken = Taken(server, program_name);
    const double floor_taken = Taken(server, floor_name);
    const double all_reports = static_cast<double>(server.Reports(page->name).size());
    program.process->Terminate(5s);
    floor.process->Terminate(5s);

    if (!csv.empty()) {
      std::ofstream out(csv);
      out << "segundos,pss_orvando_kb,propia_orvando_kb,cpu_orvando_s,pss_referencia_kb,propia_"
             "referencia_kb,"
             "cpu_referencia_s\n";
      for (std::size_t i = 0; i < program.readings.size() && i < floor.readings.size(); ++i) {
        const Reading& p = program.readings[i];
        const Reading& f = floor.readings[i];
        out << p.at << "," << p.pss_kb << "," << p.own_kb << "," << p.cpu_seconds << "," << f.pss_kb
            << "," << f.own_kb << "," << f.cpu_seconds << "\n";
      }
    }

    // The last third; the first minute's CPU is the pages' start, not the soak.
    const double from = elapsed * 2 / 3;
    const Growth pg = GrowthPerHour(program.readings, from, &Reading::pss_kb);
    const Growth fg = GrowthPerHour(floor.readings, from, &Reading::pss_kb);
    const Growth po = GrowthPerHour(program.readings, from, &Reading::own_kb);
    const Growth fo = GrowthPerHour(floor.readings, from, &Reading::own_kb);
    const double pc = CpuShare(program.readings, std::min(60.0, elapsed / 4));
    const double fc = CpuShare(floor.readings, std::min(60.0, elapsed / 4));
    const double pc3 = CpuShare(program.readings, from);
    const double fc3 = CpuShare(floor.readings, from);
    // Growth is allowed the floor's own, plus a tenth of it: a tenth of nothing would make
    // a line fitted to noisy readings the judge, so at least one MiB an hour.
    const double allowed = fg.per_hour + std::max(1.0, 0.1 * std::fabs(fg.per_hour));
    const auto mib = [](long kb) { return static_cast<double>(kb) / 1024.0; };

    std::printf(
        "Página %s, %.1f min lado a lado, lecturas cada %.0f s; crecimiento en el último tercio "
        "(desde el min %.1f), CPU desde el min %.1f.\n\n",
        page->path, elapsed / 60, every, from / 60, std::min(60.0, elapsed / 4) / 60);
    std::printf(
        "| Cifra | Orvando | Referencia | Razón | Objetivo | Cumple "
        "|\n|---|---|---|---|---|---|\n");
    std::printf("| Pss al empezar | %.1f MiB | %.1f MiB | %.2f | | |\n",
                mib(program.readings.front().pss_kb), mib(floor.readings.front().pss_kb),
                mib(program.readings.front().pss_kb) / mib(floor.readings.front().pss_kb));
    std::printf("| Pss al final | %.1f MiB | %.1f MiB | %.2f | | |\n",
                mib(program.readings.back().pss_kb), mib(floor.readings.back().pss_kb),
                mib(program.readings.back().pss_kb) / mib(floor.readings.back().pss_kb));
    std::printf(
        "| Crecimiento del Pss, último tercio | %+.1f ± %.1f MiB/h | %+.1f ± %.1f MiB/h | | ≤ "
        "%+.1f MiB/h "
        "(suelo + 10 %%) | %s |\n",
        pg.per_hour, pg.error, fg.per_hour, fg.error, allowed,
        pg.per_hour <= allowed ? "sí" : "no");
    std::printf(
        "| Crecimiento de la memoria propia, último tercio | %+.1f ± %.1f MiB/h | %+.1f ± %.1f "
        "MiB/h | | | |\n",
        po.per_hour, po.error, fo.per_hour, fo.error);
    std::printf("| CPU de la jornada | %.1f %% | %.1f %% | %.3f | ≤ 1.05 | %s |\n", pc, fc,
                fc > 0 ? pc / fc : 0, pc <= 1.05 * fc ? "sí" : "no");
    std::printf("| CPU, último tercio | %.1f %% | %.1f %% | %.3f | | |\n", pc3, fc3,
                fc3 > 0 ? pc3 / fc3 : 0);
    const double expected = page->per_second * elapsed;
    if (page->named) {
      std::printf("| Cotizaciones recibidas | %.0f | %.0f | %.3f | ≥ 0.8 × %.0f | %s |\n",
                  program_taken, floor_taken, floor_taken > 0 ? program_taken / floor_taken : 0,
                  expected,
                  program_taken >= 0.8 * expected && floor_taken >= 0.8 * expected ? "sí" : "no");
    } else {
      // The site's page reports under its own name, from both sides alike.
      std::printf("| Informes de cotizaciones (los dos lados) | %.0f | | | ≥ 0.8 × %.0f | %s |\n",
                  all_reports, 2 * expected / page->per_report,
                  all_reports >= 0.8 * 2 * expected / page->per_report ? "sí" : "no");
    }
    // A page that stopped taking quotes measured nothing worth a figure.
    const bool stalled = page->named ? std::min(program_taken, floor_taken) < 0.5 * expected
                                     : all_reports < 0.5 * 2 * expected / page->per_report;
    if (elapsed < 20 * 60) {
      std::printf(
          "\nAviso: %.1f min no bastan para que la memoria se asiente (unos 15 min): la cifra de "
          "crecimiento no distingue el asiento de una fuga.\n",
          elapsed / 60);
    }
    display.TearDown();
    if (stalled) {
      std::fprintf(stderr, "orvando_soak_bench: a page stopped taking quotes\n");
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvando_soak_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
