#pragma once

// The figures, one part each. A part measures its figure on a program that the driver has
// started (or starts its own), adds the samples to the results under names of its own, and
// turns the samples into rows of the printed tables.

#include <string>
#include <vector>

#include "bench.h"
#include "subjects.h"

namespace orvando::bench {

// One printed row. Empty cells stay blank.
struct Row {
  std::string name;
  std::string program;
  std::string reference;
  std::string ratio;
  std::string target;
  std::string met;
};
using Rows = std::vector<Row>;

// The ratio of the medians of a and b, with three decimals, or a dash when b is nothing.
std::string Ratio(double a, double b);
// The median of the ratios of a and b taken run by run: each run's program against the
// reference of the same run, so that a run on a busier machine counts against both sides.
double PairedRatio(const Results& results, const std::string& a, const std::string& b);
std::string Verdict(bool met);

// Start-up: from exec to the first window shown with its page complete. who names the side in
// the samples ("programa", "referencia", "contexto"); an empty who takes no sample.
Running StartUp(Session& session, const Subject& subject, Results& results, const std::string& who);
void StartUpRows(const Results& results, Rows& rows, Rows& context);

// The processor in the seconds right after the first page has loaded.
void AfterLoad(Session& session, Running& running, Results& results, const std::string& who);
void AfterLoadRows(const Results& results, const Options& options, Rows& rows);

// Opening a section window from the main window's menu until it is shown complete.
void OpenSection(Session& session, const Subject& subject, Running& running, Results& results,
                 const std::string& who);
void OpenSectionRows(const Results& results, Rows& rows);

// The processor while a page is held by the server and the main window waits for it.
void Waiting(Session& session, const Subject& subject, Running& running, Results& results,
             const std::string& who);
void WaitingRows(const Results& results, const Options& options, Rows& rows);

// Memory: one page (on a program already started), the ten windows open and their growth
// over rounds of opening and closing them all, and the nine-view references.
void OnePage(Session& session, Running& running, Results& results, const std::string& who);
void TenWindows(Session& session, Results& results);
void ReferenceWindows(Session& session, Results& results, bool shared, Drawing drawing);
void MemoryRows(const Results& results, const Options& options, Rows& rows, Rows& context);

// Other browsers on the same engine, where installed: start-up and memory with one page.
void Peers(Session& session, Results& results);
void PeerRows(const Results& results, Rows& rows);

// The time from a click on a player in a frame from another host to its sound, the page open
// ten seconds: the program's video channel window against the one-view reference.
void ClickToSound(Session& session, Results& results, int run);
void ClickToSoundRows(const Results& results, Rows& rows);

// Ends a program with its own Quit command and checks it leaves nothing behind.
void Quit(Session& session, const Subject& subject, Running& running);

}  // namespace orvando::bench
