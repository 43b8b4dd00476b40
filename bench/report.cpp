// The tables of a series, printed and in Markdown, and the report the bench writes of itself:
// the runs' samples in data files of its own, and pictures that gnuplot draws from those files
// with the scripts in bench/plots/.
#include "report.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "table.h"

#ifndef ORVANDO_BENCH_PLOT_SCRIPTS
#error "ORVANDO_BENCH_PLOT_SCRIPTS names the folder of the bench's gnuplot scripts"
#endif

namespace orvando::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The cells stand in the order in which MarkdownTable writes a row: name, program, reference,
// ratio, target, met.
const Row kMainHeader{"Cifra", "Orvando",  "Referencia (mismos ajustes)",
                      "Razón", "Objetivo", "Cumple"};
// The last two headings stay blank because these figures are shown for context, with no target to
// meet. The columns remain so that the same writers serve every table.
const Row kContextHeader{"Cifra", "Orvando", "Referencia", "Razón", "", ""};
// The columns are reused here with other meanings: the program cell holds the start-up time, the
// reference cell the Pss, the ratio cell the start-up ratio and the target cell the Pss ratio.
const Row kPeersHeader{"Programa", "Arranque (ms)", "Pss (MiB)", "Razón arranque", "Razón Pss", ""};

constexpr const char* kMainCaption =
    "Frente a los mismos ajustes (referencia: el motor como lo prepara Orvando, sin composición "
    "acelerada; razones de arranque, sección y Pss con la portada tomadas ejecución a ejecución)";
constexpr const char* kContextCaption =
    "Contexto: la referencia con la composición acelerada por omisión del motor";
constexpr const char* kPeersCaption =
    "Otros navegadores sobre el mismo motor, cada uno con un hogar desechable";

// How long gnuplot may take for one picture, and the soak beyond its own length.
constexpr auto kPlotBound = 60s;
// The soak's own clock starts late: it may first wait up to 60 s for each of its two windows and
// 60 s more for the first quotes, 180 s in all, and this margin has to cover that.
constexpr auto kSoakMargin = 240s;

// Shared by the printed tables and the Markdown, so both state the same conditions. With 9
// complete runs out of 10 asked for it says "medianas de 9 ejecuciones completas de 10". The core
// count can read 0, which is what the library gives when it cannot tell.
std::string Header(const Options& options, int complete) {
  std::string text = "Orvando: medianas de " + std::to_string(complete) +
                     " ejecuciones completas de " + std::to_string(options.runs) + ", " +
                     std::to_string(std::thread::hardware_concurrency()) + " núcleos";
  for (const auto& [name, value] : options.program_env)
    text += ", Orvando con " + name + "=" + value;
  return text;
}

// A cell of a Markdown table: a bar would end it, and leading blanks (a row that belongs to the
// one above) would be lost.
std::string Cell(const std::string& text) {
  std::string cell;
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  // However many blanks led the text, one arrow replaces them: "  a|b" becomes "↳ a\|b". An empty
  // text stays empty.
  if (start > 0) cell = "↳ ";
  // Going byte by byte does not harm accented text, since in UTF-8 the byte of a bar never occurs
  // inside a longer character.
  for (std::size_t i = start; i < text.size(); ++i)
    cell += text[i] == '|' ? "\\|" : text.substr(i, 1);
  return cell;
}

// The header goes through the same lambda as the rows, so its cells are escaped too and the column
// count cannot differ between them.
void MarkdownTable(std::ostream& out, const Row& header, const Rows& rows) {
  auto line = [&](const Row& r) {
    out << "| " << Cell(r.name) << " | " << Cell(r.program) << " | " << Cell(r.reference) << " | "
        << Cell(r.ratio) << " | " << Cell(r.target) << " | " << Cell(r.met) << " |\n";
  };
  line(header);
  // Markdown takes the lines for a table only with this one right after the header. It needs one
  // mark per column, six here, and sets the three figure columns to the right.
  out << "|---|--:|--:|--:|---|---|\n";
  for (const Row& r : rows) line(r);
}

// The first field of /proc/loadavg is the average over the last minute. A file that cannot be read
// gives "?" and does not stop the report.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

// Draws one picture with one of the bench's scripts, from a data file, within its bound.
void Plot(const std::string& script, const fs::path& data, const fs::path& picture) {
  // The -e text runs before the script, so the script finds its input and output paths in the
  // variables datos and salida.
  const testing::CommandResult run = testing::RunCommand(
      {"gnuplot", "-e", "datos='" + data.string() + "'; salida='" + picture.string() + "'",
       std::string(ORVANDO_BENCH_PLOT_SCRIPTS) + "/" + script},
      kPlotBound);
  // A clean exit is not enough, the picture must also exist and hold something. The existence test
  // comes first because file_size throws on a missing file.
  if (!run.ok() || !fs::exists(picture) || fs::file_size(picture) == 0) {
    throw std::runtime_error("gnuplot no dibujó " + picture.string() +
                             (run.timed_out ? " a tiempo" : ": " + run.err));
  }
}

// Every sample of the series: figure, run and value, a line each.
void WriteSamples(const fs::path& path, const Results& results) {
  std::ofstream out(path);
  out << "# cifra\tejecución\tvalor\n";
  for (const auto& [name, values] : results.samples) {
    // The run number is the value's place among the samples of its own figure, counted from 1.
    for (std::size_t i = 0; i < values.size(); ++i)
      out << name << "\t" << i + 1 << "\t" << Fixed(values[i], 3) << "\n";
  }
  // A failed open leaves the stream in error and the writes after it do nothing, so this one check
  // covers the open as well.
  if (!out) throw std::runtime_error("no se pudo escribir " + path.string());
}

// The start-up series of both sides, run by run.
void WriteStartUps(const fs::path& path, const Results& results) {
  // A figure without samples comes back as an empty list, not as an error. The file then holds
  // just its heading.
  const auto& program = results.Of("arranque.programa");
  const auto& reference = results.Of("arranque.referencia");
  std::ofstream out(path);
  out << "# ejecución\tprograma_ms\treferencia_ms\n";
  // Values are paired by position, as far as the shorter series goes: 10 and 9 samples give 9
  // lines.
  for (std::size_t i = 0; i < std::min(program.size(), reference.size()); ++i)
    out << i + 1 << "\t" << Fixed(program[i], 3) << "\t" << Fixed(reference[i], 3) << "\n";
  if (!out) throw std::runtime_error("no se pudo escribir " + path.string());
}

// Arguments are joined with single blanks and not quoted: the line is for reading in the report,
// while the soak itself is run from the list.
std::string Command(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

}  // namespace

// Only the groups asked for get rows, because a figure that was never measured would have a median
// of 0. "inicio" covers start-up, after load, section, waiting and memory, while "arranque" alone
// gives the start-up rows and "memoria" alone the memory rows. The conditions join groups with
// "or" so that asking for both does not make the rows twice.
Tables MakeTables(const Options& options, const Results& results) {
  const auto& groups = options.groups;
  Tables t;
  if (groups.count("inicio") || groups.count("arranque")) StartUpRows(results, t.main, t.context);
  if (groups.count("inicio")) {
    AfterLoadRows(results, options, t.main);
    OpenSectionRows(results, t.main);
    WaitingRows(results, options, t.main);
  }
  if (groups.count("inicio") || groups.count("memoria"))
    MemoryRows(results, options, t.main, t.context);
  if (groups.count("pares")) PeerRows(results, t.peers);
  if (groups.count("sonido")) ClickToSoundRows(results, t.main);
  return t;
}

// The main table is printed even when it has no rows; the context and peers tables are left out,
// caption included, when empty.
void PrintTables(const Options& options, const Results& results, const Tables& tables,
                 int complete) {
  std::cout << "\n" << Header(options, complete) << "\n\n" << kMainCaption << ":\n\n";
  PrintTable(kMainHeader, tables.main);
  if (!tables.context.empty()) {
    std::cout << "\n" << kContextCaption << ":\n\n";
    PrintTable(kContextHeader, tables.context);
  }
  if (!tables.peers.empty()) {
    std::cout << "\n" << kPeersCaption << ":\n\n";
    PrintTable(kPeersHeader, tables.peers);
  }
  std::cout << "\nPor proceso (última ejecución):\n";
  // A text that already begins with a blank, as the lines Split builds in session.cpp do, gets no
  // second one after the colon.
  for (const auto& [name, text] : results.notes)
    std::cout << "  " << name << ":" << (text.starts_with(' ') ? "" : " ") << text << "\n";
  std::cout << "\nMuestras:\n";
  for (const auto& [name, values] : results.samples) {
    std::cout << "  " << name << ":";
    for (double v : values) std::cout << " " << Fixed(v, 2);
    std::cout << "\n";
  }
}

// A soak that fails does not throw: the reason goes into failure, so the caller can still write
// the report of the series. An empty failure is the sign of success that WriteReport goes by.
Soak RunSoak(const Options& options) {
  Soak soak;
  fs::create_directories(options.plots);
  soak.readings = (fs::path(options.plots) / "jornada.csv").string();
  std::error_code ignored;
  // Readings left by an earlier soak would pass the existence check below as if this run had
  // written them. The error code keeps a failed removal from throwing.
  fs::remove(soak.readings, ignored);
  soak.argv = {options.soak_bench, "--minutes", Fixed(options.soak_minutes, 2), "--csv",
               soak.readings};
  // For 24 minutes this gives 1440 s + 240 s, that is 1,680,000 ms.
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.soak_minutes * 60) + kSoakMargin);
  const testing::CommandResult run = testing::RunCommand(soak.argv, bound);
  soak.table = run.out;
  if (run.timed_out) {
    soak.failure = "no terminó a tiempo";
  } else if (!run.ok()) {
    // An empty error text needs a replacement, or the failed run would count as a success.
    soak.failure = run.err.empty() ? "salió con error" : run.err;
  } else if (!fs::exists(soak.readings)) {
    soak.failure = "no escribió sus lecturas";
  }
  return soak;
}

// Data files and pictures are made before the Markdown is opened, so when gnuplot fails the
// exception leaves a report from an earlier run as it was.
void WriteReport(const Options& options, const Results& results, const Tables& tables, int complete,
                 const std::vector<std::string>& broken, const Soak* soak) {
  // Made absolute so that even a bare file name has a parent folder, from which the links are
  // worked out.
  const fs::path markdown = fs::absolute(options.markdown);
  const fs::path plots = fs::absolute(options.plots);
  fs::create_directories(plots);
  if (markdown.has_parent_path()) fs::create_directories(markdown.parent_path());
  // The pictures as the Markdown names them: from the folder it is in.
  auto linked = [&](const std::string& name) {
    // With the report in /a/docs and the plots in /a/docs/img, "arranque.svg" becomes
    // "img/arranque.svg".
    return fs::relative(plots / name, markdown.parent_path()).generic_string();
  };

  WriteSamples(plots / "muestras.tsv", results);
  const bool startups = !results.Of("arranque.programa").empty();
  if (startups) {
    WriteStartUps(plots / "arranque.tsv", results);
    Plot("arranque.gp", plots / "arranque.tsv", plots / "arranque.svg");
  }
  // A null soak means none was asked for and the report keeps silent about it. One that failed
  // still gets its section, with the reason in place of table and picture.
  const bool soaked = soak != nullptr && soak->failure.empty();
  if (soaked) Plot("jornada.gp", soak->readings, plots / "jornada.svg");

  std::ofstream out(markdown);
  out << "# Rendimiento / Performance\n\n"
      << "*Escrito por el propio banco (`bench/bench_main.cpp`, opción `--markdown`), no a mano; "
         "written by the bench itself.* "
      << Today() << ", carga media " << options.load_at_start << " al empezar y " << LoadAverage()
      << " al acabar.\n\n"
      << "Órdenes, desde la raíz con el programa construido en `build/`:\n\n"
      << "    build/bench/" << options.command << "\n";
  if (soak != nullptr) {
    // Works on a copy, whose first word becomes the path as seen from the root, to match the
    // command above. The list must not be empty; RunSoak always fills it.
    std::vector<std::string> argv = soak->argv;
    argv.front() = "build/bench/orvando_soak_bench";
    out << "\nque, acabada la serie, ejecuta la jornada como\n\n    " << Command(argv) << "\n";
  }
  out << "\n" << Header(options, complete) << ".\n";
  // Without a complete run there are no medians to show, yet the broken runs, the soak and the
  // samples are still reported.
  if (complete > 0) {
    out << "\n## " << kMainCaption << "\n\n";
    MarkdownTable(out, kMainHeader, tables.main);
    if (!tables.context.empty()) {
      out << "\n## " << kContextCaption << "\n\n";
      MarkdownTable(out, kContextHeader, tables.context);
    }
    if (!tables.peers.empty()) {
      out << "\n## " << kPeersCaption << "\n\n";
      MarkdownTable(out, kPeersHeader, tables.peers);
    }
  }
  if (startups) {
    out << "\n## Arranque, ejecución a ejecución\n\n"
        << "Cada punto es una ejecución; la caja va del primer al tercer cuartil, con la mediana. "
           "Datos: [`"
        << linked("arranque.tsv") << "`](" << linked("arranque.tsv") << ").\n\n"
        << "![Arranque de Orvando y de la referencia](" << linked("arranque.svg") << ")\n";
  }
  if (soak != nullptr) {
    out << "\n## Jornada: la memoria en el tiempo\n\n";
    if (soaked) {
      // What the soak printed goes in unchanged, as it is already Markdown.
      out << soak->table << "\nLecturas: [`" << linked("jornada.csv") << "`]("
          << linked("jornada.csv") << ").\n\n"
          << "![Pss de Orvando y de la referencia durante la jornada](" << linked("jornada.svg")
          << ")\n";
    } else {
      out << "La jornada falló: " << soak->failure << "\n";
    }
  }
  if (!broken.empty()) {
    out << "\n## Ejecuciones rotas\n\n";
    for (const std::string& line : broken) out << "- " << line << "\n";
  }
  if (!results.notes.empty()) {
    out << "\n## Por proceso (última ejecución)\n\n";
    for (const auto& [name, text] : results.notes)
      out << "- `" << name << "`:" << (text.starts_with(' ') ? "" : " ") << text << "\n";
  }
  out << "\nTodas las muestras: [`" << linked("muestras.tsv") << "`](" << linked("muestras.tsv")
      << ").\n";
  if (!out) throw std::runtime_error("no se pudo escribir " + markdown.string());
}

}  // namespace orvando::bench
