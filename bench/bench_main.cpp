// The benchmarks: the real program against minimal reference programs on the same engine set up
// as the program sets it up, side by side in each run, on a private X server with a window
// manager, against the sample site served here on loopback; other browsers on the engine where
// installed. This driver chooses what runs and prints the medians; each figure is a part of its
// own. A figure never makes the run fail: it fails only when the benchmark itself could not be
// carried out (a window that never appeared, a process that crashed or was left behind). Such a
// run is reported as broken, gives no figure, and the others go on.
#include <X11/Xlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string_view>
#include <thread>

#include <fstream>
#include <optional>

#include "figures.h"
#include "report.h"

namespace orvando::bench {
namespace {

// The groups --groups may name.
constexpr std::string_view kGroups[] = {"inicio", "arranque", "memoria", "pares", "sonido"};

// One visit of a program for the first group: start-up, the seconds after the home page, its
// memory with that page, a section window, and a held page.
void Visit(Session& session, const Subject& subject, Results& results, const std::string& who) {
  Running running = StartUp(session, subject, results, who);
  AfterLoad(session, running, results, who);
  OnePage(session, running, results, who);
  OpenSection(session, subject, running, results, who);
  Waiting(session, subject, running, results, who);
  Quit(session, subject, running);
}

// The program and the same-settings reference, each through one, in turns: which goes first
// alternates from run to run, so that neither always finds the machine as the other left it.
template <typename Each>
void InTurn(Session& session, int run, Each each) {
  const Subject program = Program(session);
  const Subject reference = Reference(session, Drawing::kSameSettings);
  if (run % 2) {
    each(program, "programa");
    each(reference, "referencia");
  } else {
    each(reference, "referencia");
    each(program, "programa");
  }
}

void FirstGroup(Session& session, Results& results, int run) {
  InTurn(session, run, [&](const Subject& subject, const std::string& who) {
    Visit(session, subject, results, who);
  });
  // The reference that waits without blocking, for scale.
  const Subject busy = Reference(session, Drawing::kSameSettings, true);
  Running waiting = StartUp(session, busy, results, "");
  Waiting(session, busy, waiting, results, "activa");
  Quit(session, busy, waiting);
  // Context: the reference with the engine's default compositing.
  const Subject composited = Reference(session, Drawing::kDefaultCompositing);
  Running context = StartUp(session, composited, results, "contexto");
  OnePage(session, context, results, "contexto");
  Quit(session, composited, context);
}

// Start-up alone, for a series of many runs: each started and ended with its Quit command.
void StartUpGroup(Session& session, Results& results, int run) {
  InTurn(session, run, [&](const Subject& subject, const std::string& who) {
    Running running = StartUp(session, subject, results, who);
    Quit(session, subject, running);
  });
}

void MemoryGroup(Session& session, Results& results) {
  TenWindows(session, results);
  ReferenceWindows(session, results, true, Drawing::kSameSettings);
  ReferenceWindows(session, results, false, Drawing::kSameSettings);
  ReferenceWindows(session, results, true, Drawing::kDefaultCompositing);
  ReferenceWindows(session, results, false, Drawing::kDefaultCompositing);
}

int Run(const Options& options) {
  Results results;
  std::vector<std::string> broken;
  try {
    Session session(options);
    // Starts that are not counted: the first start of all reads fonts and libraries from disk.
    for (int i = 0; i < options.warmup; ++i) {
      Results ignored;
      if (options.groups.count("inicio")) {
        session.Say("visitas de calentamiento");
        InTurn(session, 1, [&](const Subject& subject, const std::string& who) {
          Visit(session, subject, ignored, who);
        });
      } else if (options.groups.count("arranque")) {
        session.Say("arranques de calentamiento");
        StartUpGroup(session, ignored, 1);
      }
    }
    for (int run = 1; run <= options.runs; ++run) {
      session.Say("ejecución " + std::to_string(run) + " de " + std::to_string(options.runs));
      // A broken run gives no figure: its samples go, so that every figure and every paired
      // ratio comes from the same complete runs.
      const Results before = results;
      try {
        if (options.groups.count("inicio")) FirstGroup(session, results, run);
        if (options.groups.count("arranque")) StartUpGroup(session, results, run);
        if (options.groups.count("memoria")) MemoryGroup(session, results);
        if (options.groups.count("pares")) Peers(session, results);
        if (options.groups.count("sonido")) ClickToSound(session, results, run);
        session.CheckNoneLeft("la ejecución " + std::to_string(run));
      } catch (const Broken& e) {
        results = before;
        broken.push_back("ejecución " + std::to_string(run) + " rota: " + e.what());
        std::cerr << "[bench] " << broken.back() << std::endl;
        session.MarkFailed();
        session.KillLeftovers();
      }
    }
    if (!broken.empty()) std::cerr << "[bench] registros en " << session.logs() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "[bench] ERROR: " << e.what() << std::endl;
    return 1;
  }
  const int complete = options.runs - static_cast<int>(broken.size());
  const Tables tables = MakeTables(options, results);
  if (complete > 0) PrintTables(options, results, tables, complete);
  for (const std::string& line : broken) std::cout << "\n" << line;
  if (!broken.empty()) std::cout << "\n";
  bool reported = true;
  if (!options.markdown.empty()) {
    // The soak has a display, a site server on the bench's port and programs of its own: it
    // runs once the series' session has stopped.
    std::optional<Soak> soak;
    if (options.soak_minutes > 0) {
      std::cerr << "[bench] jornada de " << options.soak_minutes << " min" << std::endl;
      soak = RunSoak(options);
      if (!soak->failure.empty())
        std::cerr << "[bench] la jornada falló: " << soak->failure << std::endl;
    }
    try {
      WriteReport(options, results, tables, complete, broken, soak ? &*soak : nullptr);
      std::cerr << "[bench] informe en " << options.markdown << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "[bench] ERROR: " << e.what() << std::endl;
      reported = false;
    }
    reported = reported && (!soak || soak->failure.empty());
  }
  return broken.empty() && reported ? 0 : 1;
}

[[noreturn]] void Usage(const char* argv0) {
  std::cerr
      << "uso: " << argv0
      << " [--runs N] [--groups inicio,arranque,memoria,pares,sonido] [--warmup N] [--rounds N] "
         "[--hold-seconds S]"
         " [--after-load-seconds S] [--settle-ms MS] [--keep-logs] [--logs CARPETA] [--quiet] "
         "[--program RUTA]"
         " [--reference-view RUTA] [--reference-views RUTA] [--program-env NOMBRE=VALOR ...]"
         " [--markdown ARCHIVO [--plots CARPETA] [--soak-minutes M]]\n";
  std::exit(2);
}

}  // namespace
}  // namespace orvando::bench

int main(int argc, char** argv) {
  using namespace orvando::bench;
  // The window watcher reads the X server from a thread of its own.
  XInitThreads();
  Options options;
  options.program = ORVANDO_BENCH_PROGRAM;
  options.reference_view = ORVANDO_BENCH_REFERENCE_VIEW;
  options.reference_views = ORVANDO_BENCH_REFERENCE_VIEWS;
  options.soak_bench = ORVANDO_SOAK_BENCH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(argv[0]);
      return argv[++i];
    };
    try {
      if (arg == "--runs") {
        options.runs = std::stoi(value());
      } else if (arg == "--groups") {
        options.groups.clear();
        const std::string list = value() + ",";
        for (std::size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
             start = comma + 1) {
          const std::string group = list.substr(start, comma - start);
          if (std::find(std::begin(kGroups), std::end(kGroups), group) == std::end(kGroups)) {
            Usage(argv[0]);
          }
          options.groups.insert(group);
        }
      } else if (arg == "--warmup") {
        options.warmup = std::stoi(value());
      } else if (arg == "--rounds") {
        options.rounds = std::stoi(value());
      } else if (arg == "--hold-seconds") {
        options.hold_seconds = std::stod(value());
      } else if (arg == "--after-load-seconds") {
        options.after_load_seconds = std::stod(value());
      } else if (arg == "--settle-ms") {
        options.settle_ms = std::stoi(value());
      } else if (arg == "--program") {
        options.program = value();
      } else if (arg == "--reference-view") {
        options.reference_view = value();
      } else if (arg == "--reference-views") {
        options.reference_views = value();
      } else if (arg == "--program-env") {
        const std::string pair = value();
        const auto eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) Usage(argv[0]);
        options.program_env[pair.substr(0, eq)] = pair.substr(eq + 1);
      } else if (arg == "--logs") {
        options.logs_dir = value();
      } else if (arg == "--keep-logs") {
        options.keep_logs = true;
      } else if (arg == "--quiet") {
        options.quiet = true;
      } else if (arg == "--markdown") {
        options.markdown = value();
      } else if (arg == "--plots") {
        options.plots = value();
      } else if (arg == "--soak-minutes") {
        options.soak_minutes = std::stod(value());
      } else {
        Usage(argv[0]);
      }
    } catch (const std::logic_error&) {
      Usage(argv[0]);
    }
  }
  if (options.runs < 1 || options.warmup < 0 || options.rounds < 1 || options.hold_seconds <= 0 ||
      options.after_load_seconds <= 0 || options.groups.empty() || options.soak_minutes < 0 ||
      (options.markdown.empty() && (!options.plots.empty() || options.soak_minutes > 0))) {
    Usage(argv[0]);
  }
  // The pictures beside the report unless told otherwise.
  if (!options.markdown.empty() && options.plots.empty()) {
    options.plots = (std::filesystem::path(options.markdown).parent_path() / "img").string();
  }
  options.command = "orvando_bench_driver";
  for (int i = 1; i < argc; ++i) options.command += std::string(" ") + argv[i];
  std::ifstream load("/proc/loadavg");
  load >> options.load_at_start;
  return Run(options);
}
