#pragma once

// What a series gives: its tables, printed, and on request the bench's own report in Markdown,
// with the data files of the runs and the pictures gnuplot draws from those files.

#include <string>
#include <vector>

#include "figures.h"

namespace orvando::bench {

// The tables of a series: against the reference on the same settings, against the reference
// with the engine's default compositing, and other browsers on the engine.
struct Tables {
  Rows main;
  Rows context;
  Rows peers;
};
Tables MakeTables(const Options& options, const Results& results);

// Prints the tables, the split by process of the last run and every sample.
void PrintTables(const Options& options, const Results& results, const Tables& tables,
                 int complete);

// The trading day's soak, which the driver runs after its series when asked: the command it
// ran, what the soak printed (a Markdown table) and the file of its readings.
struct Soak {
  std::vector<std::string> argv;
  std::string readings;
  std::string table;
  std::string failure;  // empty when it ran to its end
};
Soak RunSoak(const Options& options);

// Writes the runs' data files and the pictures into options.plots, then the Markdown into
// options.markdown. Throws std::runtime_error when a file or a picture cannot be made.
void WriteReport(const Options& options, const Results& results, const Tables& tables, int complete,
                 const std::vector<std::string>& broken, const Soak* soak);

}  // namespace orvando::bench
