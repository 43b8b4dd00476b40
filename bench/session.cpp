/*
 * Sets up the surroundings in which the bench measures programs, drives their windows and reads
 * their memory and processor time. A Session builds throwaway folders, a private X server, a
 * window watch and a sample site, in that order, and takes them down again after killing what is
 * left of the programs. A run goes from Launch through the waits for windows, the keys and clicks
 * and the measurements to Finish, which demands a clean exit and no leftover processes. What goes
 * wrong in a run is thrown as Broken with a text for the report. The functions at the top look up
 * samples and turn them into medians and text.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "bench.h"
#include "own_loopback.h"
#include "xdo.h"

namespace orvando::bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The shared empty list lets a missing name return a reference that stays valid, without adding
// the name to the samples.
const std::vector<double>& Results::Of(const std::string& name) const {
  static const std::vector<double> none;
  const auto it = samples.find(name);
  return it == samples.end() ? none : it->second;
}

// The qualifier is needed: inside the class, plain Median would find this member and not the free
// function.
double Results::Median(const std::string& name) const { return bench::Median(Of(name)); }

// Takes a copy because it sorts, while the samples must keep the order of their runs. {3, 1, 2}
// gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and no values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

namespace {

// Expects the raw status of a wait, not an exit code: the macros take it apart, so exit code 3
// reads "salió con 3" and a kill names signal 9.
std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "salió con " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return std::string("terminó por la señal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "estado " + std::to_string(status);
}

// Each entry opens with a blank, so the whole line does too, and the report relies on that when it
// sets a line after a colon. 2048 with a scale of 1/1024 and one decimal gives " UI 2.0".
std::string Split(const std::map<std::string, double>& by_name, double scale, int decimals,
                  const std::string& unit) {
  std::string line;
  for (const auto& [name, value] : by_name)
    line += " " + name + " " + Fixed(value * scale, decimals) + unit;
  return line;
}

}  // namespace

Session::Session(const Options& options) : options_(options) {
  // An engine process whose parent has gone stays below this process, where the check for
  // leftovers finds it.
  testing::AdoptOrphans();
  try {
    home_ = std::make_unique<testing::TemporaryFolder>("orvando-bench");
    if (options.logs_dir.empty()) {
      own_logs_ = std::make_unique<testing::TemporaryFolder>("orvando-bench-registros");
    }
  } catch (const std::runtime_error& error) {
    throw Broken(std::string("no se puede crear la carpeta temporal: ") + error.what());
  }
  // The logs folder must be settled before the X server starts, which is handed it.
  logs_ = own_logs_ ? own_logs_->path() : options.logs_dir;
  fs::create_directories(logs_);
  // env_ is still empty during this call, so the home comes without a display; it is added as soon
  // as the X server has one.
  env_ = ThrowawayHome("principal");

  x_ = std::make_unique<testing::XSession>(logs_);
  env_["DISPLAY"] = x_->display();
  // The toolbox's input and window questions go to the display this process names.
  setenv("DISPLAY", x_->display().c_str(), 1);
  watch_ = std::make_unique<testing::XWatch>(x_->display());
  // The program is built for the bench's port: from here on this run has a network of its own,
  // in which the port is free whatever other runs do (the X server started before it).
  testing::OwnLoopback(ORVANDO_BENCH_PORT);
  server_ = std::make_unique<testing::SiteServer>(ORVANDO_BENCH_PORT);
  Say("pantalla " + x_->display() + ", sitio en " + server_->root() + ", registros en " + logs_);
}

// The order matters: KillLeftovers still needs the X server's pids and the site server, and the
// watch goes before the display it looks at. Own logs are kept after a failure or on request, and
// that has to be said before the folder object goes. A logs folder named in the options is left
// alone.
Session::~Session() {
  KillLeftovers();
  const std::vector<pid_t> harness{x_->server_pid(), x_->window_manager_pid()};
  testing::CollectOrphans(harness);
  server_.reset();
  watch_.reset();
  x_.reset();
  testing::CollectOrphans({});
  home_.reset();
  if (own_logs_ && (failed_ || options_.keep_logs)) own_logs_->Keep();
  own_logs_.reset();
}

void Session::KillLeftovers() {
  const std::vector<pid_t> harness{x_->server_pid(), x_->window_manager_pid()};
  // Asked afresh at each poll, because the children of a killed process move up to this one and
  // must be found there.
  auto leftovers = [&] {
    std::vector<pid_t> pids;
    for (pid_t pid : testing::DescendantPids(getpid())) {
      if (std::find(harness.begin(), harness.end(), pid) == harness.end() &&
          testing::ProcessAlive(pid)) {
        pids.push_back(pid);
      }
    }
    return pids;
  };
  for (pid_t pid : leftovers()) kill(pid, SIGKILL);
  testing::WaitUntil([&] { return leftovers().empty(); }, 5s);
  testing::CollectOrphans(harness);
  server_->ResetAll();
}

// Goes to the error stream, so that the tables on standard output stay free of progress lines.
void Session::Say(const std::string& text) const {
  if (!options_.quiet) std::cerr << "[bench] " << text << std::endl;
}

// The running number keeps two homes of the same name in separate folders, so no program starts
// with what another left behind.
Environment Session::ThrowawayHome(const std::string& name) {
  Environment env =
      testing::PrivateHome(home_->path() + "/" + std::to_string(++homes_) + "-" + name);
  if (!env_.empty()) env["DISPLAY"] = env_.at("DISPLAY");
  return env;
}

Running Session::Launch(const std::string& what, const std::string& name,
                        const std::vector<std::string>& argv, const Environment& env) {
  ChildProcess::Options child;
  child.env = env_;
  // The caller's variables are laid over the session's and win where both name the same one.
  for (const auto& [variable, value] : env) child.env[variable] = value;
  // Nothing of the session the benchmark was started from may reach the programs.
  child.unset_env = {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                     "XDG_SESSION_TYPE"};
  child.output_path = logs_ + "/" + name + ".log";
  // Read before the process is created, so a start-up time counted from here includes creating it.
  const auto started = Clock::now();
  return Running{what, ChildProcess(argv, child), started, {}};
}

// Never returns. The wait of 0 ms only asks whether the process has already ended; if so, its exit
// status leads the message, as the likelier cause.
void Session::Fail(Running& running, const std::string& why) {
  int status = 0;
  if (running.process.WaitExit(0ms, &status)) {
    throw Broken(running.what + " " + DescribeStatus(status) + " antes de tiempo; " + why);
  }
  throw Broken(why);
}

// Waits in slices of 250 ms so that a program that died is noticed soon and not at the end of the
// timeout. The slices do not coarsen the result, since the time returned is the change's own. The
// caller should take since before the action that opens the window, or a quick window could be
// missed.
Shown Session::WaitShown(Running& running,
                         const std::function<bool(const testing::WindowChange&)>& match,
                         const std::string& what, Clock::time_point since,
                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto change = watch_->WaitFor(match, since, 250ms)) return {change->window, change->at};
    if (!running.process.Running()) Fail(running, what + " no apareció");
    if (Clock::now() >= deadline) {
      Fail(running, what + " no apareció en " + std::to_string(timeout.count() / 1000) + " s");
    }
  }
}

Shown Session::WaitTitled(Running& running, const std::string& title, Clock::time_point since) {
  const long pid = running.process.pid();
  return WaitShown(
      running,
      [&](const testing::WindowChange& c) {
        // Menus and tooltips bypass the window manager through override_redirect and are ruled
        // out. The pid must be that of the launched process itself, not of a child.
        return c.viewable && !c.override_redirect && c.pid == pid && c.title == title;
      },
      "la ventana \"" + title + "\"", since);
}

void Session::WaitHidden(Running& running, const Shown& window, const std::string& what) {
  const auto deadline = Clock::now() + 30s;
  for (;;) {
    // Looks from the moment the window was shown, so a window already closed by now is found as
    // well.
    auto change = watch_->WaitFor(
        [&](const testing::WindowChange& c) { return c.window == window.id && !c.viewable; },
        window.at, 250ms);
    if (change) return;
    if (!running.process.Running() || Clock::now() >= deadline)
      Fail(running, "la ventana \"" + what + "\" no se cerró");
  }
}

void Session::Activate(unsigned long id) { testing::Activate(id); }

// The first keys open the menu and the second choose in it; with no second keys the first did the
// whole job. since must lie before this call but after any earlier menu opened, or that one would
// be taken for this one.
void Session::Choose(Running& running, const MenuKeys& keys, Clock::time_point since) {
  testing::TypeKeys(keys.first);
  if (keys.second.empty()) return;
  // The drop-down takes the letter once it is open.
  if (!watch_->WaitFor(
          [](const testing::WindowChange& c) { return c.viewable && c.override_redirect; }, since,
          10s)) {
    Fail(running, "el menú desplegable no se abrió");
  }
  testing::TypeKeys(keys.second);
}

void Session::Close(unsigned long id) { testing::CloseWindow(id); }

// Turns a point within the window into one on the screen: (10, 20) in a window at (100, 50) is
// clicked at (110, 70). The place is asked for on each click, as the window may have moved.
void Session::ClickInWindow(unsigned long id, int x, int y) {
  const testing::Geometry where = testing::WindowGeometry(id);
  testing::ClickAt(where.x + x, where.y + y);
}

// Does not ask the program to close, so the caller must have done that already. Any exit code but
// 0 breaks the run.
void Session::Finish(Running& running) {
  int status = 0;
  if (!running.process.WaitExit(30s, &status)) {
    running.process.Terminate(0ms);
    throw Broken(running.what + " no terminó");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Broken(running.what + " " + DescribeStatus(status));
  CheckNoneLeft(running.what);
}

void Session::CheckNoneLeft(const std::string& after) {
  // Everything below this process but the X server and the window manager is left over.
  const std::vector<pid_t> harness{x_->server_pid(), x_->window_manager_pid()};
  auto left = [&] {
    testing::CollectOrphans(harness);
    std::vector<pid_t> pids;
    // What the window manager started itself is not the measured program's and does not count as
    // left over.
    const auto managed = testing::DescendantPids(x_->window_manager_pid());
    for (pid_t pid : testing::DescendantPids(getpid())) {
      if (std::find(harness.begin(), harness.end(), pid) != harness.end()) continue;
      if (std::find(managed.begin(), managed.end(), pid) != managed.end()) continue;
      if (testing::ProcessAlive(pid)) pids.push_back(pid);
    }
    return pids;
  };
  std::vector<pid_t> pids;
  // The assignment inside the test keeps the last list, which the message below needs once the 15
  // s are up.
  if (testing::WaitUntil([&] { return (pids = left()).empty(); }, 15s)) return;
  std::string names;
  for (pid_t pid : pids) {
    // The name is read before the kill, while the process is still there to ask.
    names += " " + std::to_string(pid) + " (" + testing::ProcessName(pid) + ")";
    kill(pid, SIGKILL);
  }
  throw Broken("quedaron procesos tras " + after + ":" + names);
}

std::vector<pid_t> Session::Tree(pid_t pid) const {
  std::vector<pid_t> pids = testing::DescendantPids(pid);
  pids.insert(pids.begin(), pid);
  return pids;
}

long Session::Pss(pid_t pid, std::string* split) const {
  long total = 0;
  std::map<std::string, double> by_name;
  // Read one process at a time so that the sum can also be split by name; processes that share a
  // name are added together. The total stays in kilobytes and only the split is in MiB: 51200 kB
  // shows as 50.0.
  for (pid_t p : Tree(pid)) {
    const long kb = testing::PssKilobytes({p});
    total += kb;
    by_name[p == pid ? std::string("UI") : testing::ProcessName(p)] += static_cast<double>(kb);
  }
  if (split) *split = Split(by_name, 1 / 1024.0, 1, "");
  return total;
}

// Gives the share of one core, so several busy processes can exceed 1. If the tree uses 0.5 s
// within 10 s the result is 0.05, while the split is in percent. A process that ends during the
// interval is not in the second reading and adds nothing.
double Session::CpuShare(Running& running, double seconds, std::string* split) {
  const pid_t root = running.process.pid();
  std::map<pid_t, double> before;
  for (pid_t p : Tree(root)) before[p] = testing::CpuSeconds({p});
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::map<std::string, double> by_name;
  double used = 0;
  for (pid_t p : Tree(root)) {
    // A process started meanwhile counts from its start.
    const double d = testing::CpuSeconds({p}) - (before.count(p) ? before[p] : 0);
    used += d;
    by_name[p == root ? std::string("UI") : testing::ProcessName(p)] += d;
  }
  // Measured and not taken from seconds, because a sleep may last longer than asked.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (!running.process.Running()) Fail(running, "medía su procesador");
  if (split) *split = Split(by_name, 100 / elapsed, 2, " %");
  return used / elapsed;
}

bool Session::WaitQuiet(pid_t pid) {
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto until = Clock::now() + 20s; Clock::now() < until;) {
    const auto pids = Tree(pid);
    const double before = testing::CpuSeconds(pids);
    std::this_thread::sleep_for(500ms);
    // At most one clock tick in half a second counts as quiet. With 100 ticks a second the limit
    // is 0.015 s: one tick (0.01) passes and two (0.02) do not, with room for rounding.
    if (testing::CpuSeconds(pids) - before <= tick * 1.5) return true;
  }
  Say("aviso: el proceso " + std::to_string(pid) + " no llegó a estar en reposo");
  return false;
}

// A tree that never falls quiet gives just a warning, and the measurement goes on after the fixed
// pause.
void Session::Settle(pid_t pid) {
  WaitQuiet(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
}

int Session::WebProcesses(pid_t pid) const {
  return static_cast<int>(testing::WebProcesses(pid).size());
}

}  // namespace orvando::bench
