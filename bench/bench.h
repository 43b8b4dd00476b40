#pragma once

// What every part of the benchmark shares: the options, the samples, and the session one run
// takes place in (a private X server with a window manager, the sample site on loopback, a
// watcher that times windows, and the programs being measured).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "folders.h"
#include "process_tools.h"
#include "site_server.h"
#include "x_session.h"
#include "x_watch.h"

namespace orvando::bench {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using Environment = std::map<std::string, std::string>;
using testing::ChildProcess;

// What went wrong with the benchmark itself (a window that never appeared, a program that
// crashed, a process left behind), as opposed to a figure that missed its target. It ends the
// run, and no figure of it is printed.
struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  int runs = 5;
  int rounds = 20;
  int warmup = 1;
  // Which groups of figures run: "inicio" (start-up, the page after it, a section window, the
  // wait), "arranque" (start-up alone, quick enough for series of many runs), "memoria" (ten
  // windows and their growth), "pares" (other browsers on the engine), "sonido" (a click on a
  // player to its sound, at a sound server of its own). All but "arranque", which "inicio"
  // measures too, and "sonido", unless asked for.
  std::set<std::string> groups{"inicio", "memoria", "pares"};
  double hold_seconds = 5.0;
  double after_load_seconds = 7.0;
  int settle_ms = 1000;
  std::string program;
  std::string reference_view;
  std::string reference_views;
  Environment program_env;  // for the program alone, to try a change of its engine setup
  bool keep_logs = false;
  std::string logs_dir;  // where the logs go, left in place; a temporary folder otherwise
  bool quiet = false;
  // The report in Markdown, when not empty, with its data files and pictures in plots; a soak
  // of soak_minutes (none at 0) run after the series with the soak bench, for its picture.
  std::string markdown;
  std::string plots;
  double soak_minutes = 0;
  std::string soak_bench;
  std::string command;        // the driver's command line, for the report
  std::string load_at_start;  // the machine's load average when the series began
};

// Every sample of every figure, by name, in the order of the runs; and, per figure, the split
// by process of its last run, as text.
struct Results {
  std::map<std::string, std::vector<double>> samples;
  std::map<std::string, std::string> notes;

  void Add(const std::string& name, double value) { samples[name].push_back(value); }
  const std::vector<double>& Of(const std::string& name) const;
  double Median(const std::string& name) const;
};

double Median(std::vector<double> values);
std::string Fixed(double value, int decimals);

// The keys that choose an item of a menu, as a user types them: the first opens the drop-down
// (or chooses an item on the bar), the second, when not empty, chooses inside the drop-down.
struct MenuKeys {
  std::string first;
  std::string second;
};

// A window seen on the screen, and when it appeared.
struct Shown {
  unsigned long id = 0;
  Clock::time_point at;
};

// A program being measured, and its window that came up first.
struct Running {
  std::string what;  // for messages: "el programa", "la referencia"
  ChildProcess process;
  Clock::time_point started;
  Shown main;
};

class Session {
 public:
  // Starts the X server, the window manager, the watcher and the site server.
  explicit Session(const Options& options);
  // Kills by pid whatever a failed measurement left running, then stops the rest.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Options& options() const { return options_; }
  testing::SiteServer& server() { return *server_; }
  std::string Uri(const std::string& path) const { return server_->root() + path; }
  void Say(const std::string& text) const;
  // Keeps the logs after the run: something failed.
  void MarkFailed() { failed_ = true; }
  const std::string& logs() const { return logs_; }

  // Starts argv with the session's environment plus env, its output in the log called name.
  Running Launch(const std::string& what, const std::string& name,
                 const std::vector<std::string>& argv, const Environment& env = {});
  // A fresh home with its XDG folders, for a program that must find nothing of an earlier one.
  Environment ThrowawayHome(const std::string& name);

  // The first window at or after since that matches, or Broken after timeout (or at once when
  // the program has ended meanwhile).
  Shown WaitShown(Running& running, const std::function<bool(const testing::WindowChange&)>& match,
                  const std::string& what, Clock::time_point since,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The program's own window titled title.
  Shown WaitTitled(Running& running, const std::string& title, Clock::time_point since);
  void WaitHidden(Running& running, const Shown& window, const std::string& what);

  // Input, as a person gives it: activates the window and waits until it is active before
  // typing, so that no key goes to a window that has just come up and taken the focus.
  void Activate(unsigned long id);
  void Choose(Running& running, const MenuKeys& keys, Clock::time_point since);
  void Close(unsigned long id);
  void ClickInWindow(unsigned long id, int x, int y);

  // Waits up to 30 s for the program to end with status 0, then checks that nothing it started
  // is left.
  void Finish(Running& running);
  void CheckNoneLeft(const std::string& after);
  // Kills, by pid, whatever a broken measurement left running below this process, the X
  // server and the window manager excepted.
  void KillLeftovers();
  void Fail(Running& running, const std::string& why);

  // The process and everything below it.
  std::vector<pid_t> Tree(pid_t pid) const;
  // Proportional set size of the tree in kilobytes; *split gets it by process name.
  long Pss(pid_t pid, std::string* split = nullptr) const;
  // The share of one core the tree used during seconds (processes started meanwhile count from
  // their start); *split gets it by process name.
  double CpuShare(Running& running, double seconds, std::string* split = nullptr);
  // Waits until the tree has used at most one clock tick in half a second: the first frames of
  // a page are painted after its load, and a freshly started engine works a while longer.
  bool WaitQuiet(pid_t pid);
  // WaitQuiet, then the settling pause of the options.
  void Settle(pid_t pid);
  int WebProcesses(pid_t pid) const;

 private:
  const Options& options_;
  std::unique_ptr<testing::TemporaryFolder> home_;
  // The logs' folder when the options name none: kept after a run that failed.
  std::unique_ptr<testing::TemporaryFolder> own_logs_;
  std::string logs_;
  std::unique_ptr<testing::XSession> x_;
  std::unique_ptr<testing::XWatch> watch_;
  std::unique_ptr<testing::SiteServer> server_;
  Environment env_;
  int homes_ = 0;
  bool failed_ = false;
};

}  // namespace orvando::bench
