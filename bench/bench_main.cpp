// The benchmarks: the real program against minimal reference programs on the same engine,
// side by side in one run, on a private X server with a window manager, against the sample
// site served here on loopback. Prints a table of medians; a figure never makes it fail. It
// fails only when the benchmark itself could not be carried out: a window that never
// appeared, a process that crashed, an engine process left behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "children.h"
#include "credits_dialog.h"
#include "proc.h"
#include "section_catalogue.h"
#include "site_server.h"
#include "suggestions_window.h"
#include "units.h"
#include "visualizer.h"
#include "x_watch.h"

// Last: its macros clash with names in the toolkit's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#ifndef ORVANDO_BENCH_PORT
#error "ORVANDO_BENCH_PORT names the port the benchmark's program was built for"
#endif

namespace orvando::bench {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

// What went wrong with the benchmark itself, as opposed to a figure that missed its target.
struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  int runs = 5;
  int rounds = 20;
  int warmup = 1;
  std::set<int> figures{1, 2, 3, 4, 5};
  double hold_seconds = 5.0;
  int settle_ms = 1000;
  std::string program = ORVANDO_BENCH_PROGRAM;
  std::string reference_view = ORVANDO_BENCH_REFERENCE_VIEW;
  std::string reference_views = ORVANDO_BENCH_REFERENCE_VIEWS;
  std::string surf;
  Environment program_env;  // for the program alone, to try a change of its engine setup
  bool keep_logs = false;
  bool quiet = false;
};

// The pages and titles, as the program defines them.
const std::string kHomePath(kMainWindow.start_path);
const std::string kTvPage(kTvPath);
const std::string kMainTitle(kMainWindow.caption);

// The mnemonic of a menu caption: the letter after "&", in lower case, as xdotool names it.
std::string Mnemonic(std::string_view caption) {
  const auto amp = caption.find('&');
  if (amp == std::string_view::npos || amp + 1 >= caption.size()) {
    throw Broken("el menú «" + std::string(caption) + "» no tiene letra");
  }
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(caption[amp + 1]))));
}

// The keys that choose an item of the main menu, as a user types them: Alt with the item's
// letter on the bar; Alt with the drop-down's letter, then the item's letter inside it.
struct MenuKeys {
  std::string first;
  std::string second;  // empty for an item on the bar
};

MenuKeys KeysFor(std::string_view item) {
  std::string_view drop_down;
  for (const MenuRow& row : kMainMenu) {
    if (row.level == 1 && !row.handler) drop_down = row.caption;
    if (row.name != item) continue;
    if (row.level == 1) return {"alt+" + Mnemonic(row.caption), ""};
    return {"alt+" + Mnemonic(drop_down), Mnemonic(row.caption)};
  }
  throw Broken("no hay elemento de menú " + std::string(item));
}

// A window the main menu opens: its title and the keys that open it.
struct MenuWindow {
  std::string title;
  MenuKeys keys;
};

// The modeless windows in the order the memory benchmark opens them: the sections in the
// catalogue's order, then the suggestions window.
std::vector<MenuWindow> ModelessWindows() {
  std::vector<MenuWindow> windows;
  for (const SectionRow& row : kSections) {
    windows.push_back({std::string(row.caption), KeysFor(row.opened_by)});
  }
  windows.push_back({std::string(kSuggestions.caption), KeysFor("mnuSugerencias")});
  return windows;
}

// Where the credits dialog's OK picture lies in its client area: the panel's place, the
// panel's border of 2 pixels, the picture's place, and half the picture (32 x 18 pixels).
std::pair<int, int> CreditsOkCentre() {
  for (const CreditsImage& image : kCreditsImages) {
    if (image.name != "imgOk") continue;
    return {TwipsToPixels(kCredits.panel_left) + 2 + TwipsToPixels(image.left) + 16,
            TwipsToPixels(kCredits.panel_top) + 2 + TwipsToPixels(image.top) + 9};
  }
  throw Broken("el diálogo de créditos no tiene imagen OK");
}

const SectionRow& Calendar() {
  for (const SectionRow& row : kSections) {
    if (row.window == "frmCalendario") return row;
  }
  throw Broken("no hay ventana del calendario");
}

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

// Every sample of every figure, in the order of the runs.
struct Results {
  std::vector<double> p_start, r_start, p_requested, r_requested, surf_start;
  std::vector<double> p_section, r_section;
  std::vector<double> p_wait, r_wait, busy;
  std::vector<double> p_memory, r_separate, r_shared, first_round, last_round;
  int p_web = 0, separate_web = 0, shared_web = 0;
  std::string p_wait_split, r_wait_split, busy_split, memory_split;  // of the last run
};

// The moment the server first sees a request for a path, noted from a thread of its own.
class RequestClock {
 public:
  RequestClock(orvando::testing::SiteServer& server, std::string path)
      : thread_([this, &server, path] {
          while (!stop_) {
            if (server.WaitForRequest(path, 100ms)) {
              at_ = Clock::now();
              return;
            }
          }
        }) {}
  ~RequestClock() {
    stop_ = true;
    thread_.join();
  }
  // Once the page has been shown its request has arrived, and this returns at once.
  Clock::time_point At() {
    thread_.join();
    thread_ = std::thread([] {});
    return at_;
  }

 private:
  std::atomic<bool> stop_{false};
  Clock::time_point at_{};
  std::thread thread_;
};

// Everything one run needs: the X server, the window manager, the site, the watcher.
class Bench {
 public:
  explicit Bench(Options options) : options_(std::move(options)) {}
  ~Bench() { TearDown(); }

  void SetUp();
  void TearDown();
  int Run();
  void Print(const Results& results) const;

 private:
  struct Window {
    unsigned long id = 0;
    std::chrono::steady_clock::time_point at;
  };

  std::string Log(const std::string& name) const { return logs_ + "/" + name + ".log"; }
  void Say(const std::string& text) const {
    if (!options_.quiet) std::cerr << "[bench] " << text << std::endl;
  }

  pid_t Launch(const std::string& name, const std::vector<std::string>& argv);
  Window WaitShown(pid_t pid, const std::string& title, std::chrono::steady_clock::time_point since,
                   std::chrono::milliseconds timeout = 60s);
  void WaitHidden(pid_t pid, const Window& window, const std::string& what);
  void WaitPopup(pid_t pid, std::chrono::steady_clock::time_point since);
  void Xdotool(const std::vector<std::string>& args);
  void Activate(unsigned long id);
  void Key(const std::string& keys) { Xdotool({"key", keys}); }
  void CloseWindow(unsigned long id);
  void ClickInWindow(unsigned long id, int x, int y);
  void AlarmIfGone(pid_t pid, const std::string& what);
  void Finish(pid_t pid, const std::string& what);
  void CheckNoneLeft(const std::string& after);

  long Pss(pid_t pid);
  double CpuShare(pid_t pid);
  bool WaitQuiet(pid_t pid);
  int WebProcesses(pid_t pid) const;
  std::string Uri(const std::string& path) const { return server_->root() + path; }

  struct FirstFigures {
    double startup_ms = 0;
    double requested_ms = 0;  // from exec to the home page's request reaching the server
    double section_ms = 0;
    double waiting_share = 0;
    std::string waiting_breakdown;  // by process
  };
  FirstFigures ProgramFirst();
  FirstFigures ReferenceFirst(bool busy);
  // Holds the television page, asks for it with ask_for_tv in the main window, and takes the
  // CPU share spent while it waits; then lets it through and waits until all is quiet.
  void MeasureWaiting(pid_t pid, unsigned long main, const std::function<void()>& ask_for_tv,
                      const char* not_asked, FirstFigures& f);
  std::optional<double> SurfStartup();
  struct MemoryFigures {
    double all_open_kb = 0;
    double first_round_kb = 0;
    double last_round_kb = 0;
    int web_processes = 0;
    std::string all_open_split, first_round_split, last_round_split;  // by process
  };
  struct ReferenceMemoryFigures {
    double kb = 0;
    int web_processes = 0;
    std::string split;
  };
  MemoryFigures ProgramMemory();
  ReferenceMemoryFigures ReferenceMemory(bool shared);
  void Choose(pid_t pid, const MenuKeys& keys, Clock::time_point since);
  void OpenAndCloseAll(pid_t pid, const Window& main, bool measure, MemoryFigures* figures);

  Options options_;
  Children children_;
  std::string home_;
  std::string logs_;
  std::string display_name_;
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  ::Display* x_ = nullptr;
  std::unique_ptr<XWatch> watch_;
  std::unique_ptr<orvando::testing::SiteServer> server_;
  Environment env_;
  bool failed_ = false;
  std::string last_cpu_breakdown_;
  std::string last_pss_breakdown_;
};

void Bench::SetUp() {
  char home_template[] = "/tmp/orvando-bench-XXXXXX";
  if (!mkdtemp(home_template)) throw Broken("no se puede crear la carpeta temporal");
  home_ = home_template;
  logs_ = home_ + "-registros";
  std::filesystem::create_directories(logs_);
  for (const char* sub : {"config", "data", "cache", "state", "run"}) {
    std::filesystem::create_directories(home_ + "/" + sub);
  }
  std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  env_["HOME"] = home_;
  env_["XDG_CONFIG_HOME"] = home_ + "/config";
  env_["XDG_DATA_HOME"] = home_ + "/data";
  env_["XDG_CACHE_HOME"] = home_ + "/cache";
  env_["XDG_STATE_HOME"] = home_ + "/state";
  env_["XDG_RUNTIME_DIR"] = home_ + "/run";

  // The X server names its display on the pipe once it accepts connections.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Broken("pipe failed");
  xvfb_ = children_.Start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                           "-nolisten", "tcp", "-noreset"},
                          env_, Log("xvfb"), fds[1]);
  close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + 20s;
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[32];
      const ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) throw Broken("Xvfb no dio su pantalla");
  number.erase(number.find('\n'));
  display_name_ = ":" + number;
  env_["DISPLAY"] = display_name_;
  setenv("DISPLAY", display_name_.c_str(), 1);

  x_ = XOpenDisplay(display_name_.c_str());
  if (!x_) throw Broken("no se puede abrir la pantalla " + display_name_);
  watch_ = std::make_unique<XWatch>(display_name_);

  openbox_ = children_.Start({"openbox", "--sm-disable"}, env_, Log("openbox"));
  // The window manager is ready once it has announced itself on the root window.
  const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
  bool ready = false;
  for (const auto until = Clock::now() + 20s; !ready && Clock::now() < until;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_, DefaultRootWindow(x_), check, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success && data && count == 1) {
      ready = true;
    }
    if (data) XFree(data);
    if (!ready) std::this_thread::sleep_for(20ms);
  }
  if (!ready) throw Broken("openbox no arrancó");

  server_ = std::make_unique<orvando::testing::SiteServer>(ORVANDO_BENCH_PORT);
  Say("pantalla " + display_name_ + ", sitio en " + server_->root() + ", registros en " + logs_);
}

void Bench::TearDown() {
  // Whatever a failed measurement left running goes first, by its pid.
  if (openbox_ > 0 || xvfb_ > 0) {
    for (pid_t pid : Descendants(getpid())) {
      if (pid != xvfb_ && pid != openbox_) kill(pid, SIGKILL);
    }
    for (const auto until = Clock::now() + 5s; Clock::now() < until;) {
      children_.Exited(-1);
      bool any = false;
      for (pid_t pid : Descendants(getpid())) {
        if (pid != xvfb_ && pid != openbox_ && Alive(pid)) any = true;
      }
      if (!any) break;
      std::this_thread::sleep_for(20ms);
    }
  }
  server_.reset();
  watch_.reset();
  if (x_) XCloseDisplay(x_);
  x_ = nullptr;
  if (openbox_ > 0) children_.Stop(openbox_, 3s);
  if (xvfb_ > 0) children_.Stop(xvfb_, 3s);
  openbox_ = xvfb_ = -1;
  if (!home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
    if (!failed_ && !options_.keep_logs) std::filesystem::remove_all(logs_, ignored);
    home_.clear();
  }
}

pid_t Bench::Launch(const std::string& name, const std::vector<std::string>& argv) {
  Environment env = env_;
  if (argv.front() == options_.program) {
    for (const auto& [n, v] : options_.program_env) env[n] = v;
  }
  return children_.Start(argv, env, Log(name));
}

void Bench::AlarmIfGone(pid_t pid, const std::string& what) {
  int status = 0;
  if (children_.Exited(pid, &status)) {
    throw Broken(what + " terminó antes de tiempo: " + DescribeStatus(status));
  }
}

Bench::Window Bench::WaitShown(pid_t pid, const std::string& title,
                               std::chrono::steady_clock::time_point since,
                               std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto change = watch_->WaitFor(
        [&](const WindowChange& c) {
          return c.viewable && !c.override_redirect && c.pid == pid && c.title == title;
        },
        since, 250ms);
    if (change) return {change->window, change->at};
    AlarmIfGone(pid, "el proceso " + std::to_string(pid));
    if (Clock::now() >= deadline) {
      throw Broken("la ventana \"" + title + "\" no apareció en " +
                   std::to_string(timeout.count() / 1000) + " s");
    }
  }
}

void Bench::WaitHidden(pid_t pid, const Window& window, const std::string& what) {
  const auto deadline = Clock::now() + 30s;
  for (;;) {
    auto change = watch_->WaitFor(
        [&](const WindowChange& c) { return c.window == window.id && !c.viewable; }, window.at,
        250ms);
    if (change) return;
    AlarmIfGone(pid, "el proceso " + std::to_string(pid));
    if (Clock::now() >= deadline) throw Broken("la ventana \"" + what + "\" no se cerró");
  }
}

void Bench::WaitPopup(pid_t pid, std::chrono::steady_clock::time_point since) {
  auto change = watch_->WaitFor(
      [&](const WindowChange& c) { return c.viewable && c.override_redirect; }, since, 10s);
  AlarmIfGone(pid, "el programa");
  if (!change) throw Broken("el menú desplegable no se abrió");
}

void Bench::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  if (!children_.Run(argv, env_, 10s, &output, Log("xdotool"))) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    throw Broken("falló: " + line + output);
  }
}

void Bench::Activate(unsigned long id) { Xdotool({"windowactivate", "--sync", std::to_string(id)}); }

void Bench::CloseWindow(unsigned long id) {
  // What the window manager's close box sends.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_, id, False, NoEventMask, &event);
  XFlush(x_);
}

void Bench::ClickInWindow(unsigned long id, int x, int y) {
  int root_x = 0, root_y = 0;
  ::Window child = 0;
  XTranslateCoordinates(x_, id, DefaultRootWindow(x_), x, y, &root_x, &root_y, &child);
  // The server carries out the move and the click in the order they arrive.
  Xdotool({"mousemove", std::to_string(root_x), std::to_string(root_y), "click", "1"});
}

void Bench::Finish(pid_t pid, const std::string& what) {
  int status = 0;
  if (!children_.WaitExit(pid, 30s, &status)) {
    children_.Kill(pid);
    throw Broken(what + " no terminó");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw Broken(what + " " + DescribeStatus(status));
  }
  CheckNoneLeft(what);
}

void Bench::CheckNoneLeft(const std::string& after) {
  // Everything below this process but the X server and the window manager is left over.
  auto left = [&] {
    children_.Exited(-1);
    std::vector<pid_t> pids;
    const auto harness = Descendants(openbox_);
    for (pid_t pid : Descendants(getpid())) {
      if (pid == xvfb_ || pid == openbox_) continue;
      if (std::find(harness.begin(), harness.end(), pid) != harness.end()) continue;
      if (Alive(pid)) pids.push_back(pid);
    }
    return pids;
  };
  std::vector<pid_t> pids;
  for (const auto until = Clock::now() + 15s; Clock::now() < until;) {
    pids = left();
    if (pids.empty()) return;
    std::this_thread::sleep_for(20ms);
  }
  std::string names;
  for (pid_t pid : pids) {
    names += " " + std::to_string(pid) + " (" + Name(pid) + ")";
    kill(pid, SIGKILL);
  }
  throw Broken("quedaron procesos tras " + after + ":" + names);
}

long Bench::Pss(pid_t pid) {
  long total = 0;
  std::map<std::string, long> by_name;
  for (pid_t p : Tree(pid)) {
    const long kb = PssKb({p});
    total += kb;
    by_name[p == pid ? std::string("UI") : Name(p)] += kb;
  }
  std::string line;
  for (const auto& [name, kb] : by_name) line += " " + name + " " + Fixed(kb / 1024.0, 1);
  last_pss_breakdown_ = line;
  return total;
}

int Bench::WebProcesses(pid_t pid) const {
  int count = 0;
  for (pid_t p : Descendants(pid)) {
    // The kernel keeps 15 characters of the name.
    if (Name(p).rfind("WebKitWebProces", 0) == 0) ++count;
  }
  return count;
}

// The first frames of a page are painted after its load has finished, and an engine that
// has just started keeps working a while longer: a measurement waits until the process and
// its engine processes have used at most one clock tick in half a second.
bool Bench::WaitQuiet(pid_t pid) {
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto until = Clock::now() + 20s; Clock::now() < until;) {
    const auto pids = Tree(pid);
    const double before = CpuSeconds(pids);
    std::this_thread::sleep_for(500ms);
    if (CpuSeconds(pids) - before <= tick * 1.5) return true;
  }
  Say("aviso: el proceso " + std::to_string(pid) + " no llegó a estar en reposo");
  return false;
}

double Bench::CpuShare(pid_t pid) {
  std::vector<pid_t> pids = Descendants(pid);
  pids.push_back(pid);
  std::map<pid_t, double> before;
  for (pid_t p : pids) before[p] = CpuSeconds(p);
  const auto start = Clock::now();
  const bool trace = std::getenv("ORVANDO_BENCH_TRACE") != nullptr;
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(options_.hold_seconds));
  std::map<pid_t, double> last = before;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::min<Clock::duration>(250ms, end - Clock::now()));
    if (!trace) continue;
    std::string line = Fixed(Ms(Clock::now() - start).count(), 0) + " ms:";
    for (pid_t p : pids) {
      const double now = CpuSeconds(p);
      line += " " + Name(p) + "=" + Fixed((now - last[p]) * 1000, 1);
      last[p] = now;
    }
    Say(line);
  }
  // A process started meanwhile counts from its start.
  for (pid_t p : Descendants(pid)) {
    if (!before.count(p)) before[p] = 0, pids.push_back(p);
  }
  double used = 0;
  std::map<std::string, double> by_name;
  for (pid_t p : pids) {
    const double d = CpuSeconds(p) - before[p];
    used += d;
    by_name[p == pid ? std::string("UI") : Name(p)] += d;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  AlarmIfGone(pid, "el proceso medido");
  std::string line;
  for (const auto& [name, seconds] : by_name) {
    line += " " + name + " " + Fixed(seconds / elapsed * 100, 2) + " %";
  }
  last_cpu_breakdown_ = line;
  return used / elapsed;
}

void Bench::MeasureWaiting(pid_t pid, unsigned long main,
                           const std::function<void()>& ask_for_tv, const char* not_asked,
                           FirstFigures& f) {
  WaitQuiet(pid);
  server_->ClearLog();
  server_->Hold(kTvPage);
  Activate(main);
  ask_for_tv();
  if (!server_->WaitForRequest(kTvPage, 20s)) throw Broken(not_asked);
  f.waiting_share = CpuShare(pid);
  f.waiting_breakdown = last_cpu_breakdown_;
  server_->Release(kTvPage);
  for (const auto until = Clock::now() + 5s; server_->Waiting(kTvPage) > 0 && Clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  WaitQuiet(pid);
}

Bench::FirstFigures Bench::ProgramFirst() {
  FirstFigures f;
  server_->ClearLog();
  RequestClock requested(*server_, kHomePath);
  const auto t0 = Clock::now();
  const pid_t pid = Launch("orvando", {options_.program});
  const Window main = WaitShown(pid, kMainTitle, t0);
  f.startup_ms = Ms(main.at - t0).count();
  f.requested_ms = Ms(requested.At() - t0).count();

  WaitQuiet(pid);
  Activate(main.id);
  const auto t1 = Clock::now();
  Choose(pid, KeysFor(Calendar().opened_by), t1);
  const Window calendar = WaitShown(pid, std::string(Calendar().caption), t1);
  f.section_ms = Ms(calendar.at - t1).count();
  CloseWindow(calendar.id);
  WaitHidden(pid, calendar, std::string(Calendar().caption));

  MeasureWaiting(pid, main.id, [&] { Choose(pid, KeysFor("mnuTv"), Clock::now()); },
                 "el programa no pidió la página de Tv", f);

  Activate(main.id);
  Choose(pid, KeysFor("mnuExit"), Clock::now());
  Finish(pid, "el programa");
  return f;
}

Bench::FirstFigures Bench::ReferenceFirst(bool busy) {
  FirstFigures f;
  // The first view at the size of the main window's pane, the second at the size of the
  // calendar window's client area.
  auto size = [](float width, float height) {
    return std::to_string(TwipsToPixels(width)) + "x" + std::to_string(TwipsToPixels(height));
  };
  std::vector<std::string> argv{options_.reference_view,
                                Uri(kHomePath),
                                Uri(std::string(Calendar().start_path)),
                                Uri(kTvPage),
                                "--size",
                                size(kMainWindow.pane.width, kMainWindow.pane.height),
                                "--second-size",
                                size(Calendar().client_width, Calendar().client_height)};
  if (busy) argv.push_back("--busy");
  server_->ClearLog();
  RequestClock requested(*server_, kHomePath);
  const auto t0 = Clock::now();
  const pid_t pid = Launch(busy ? "referencia-activa" : "referencia", argv);
  const Window main = WaitShown(pid, "Referencia", t0);
  f.startup_ms = Ms(main.at - t0).count();
  f.requested_ms = Ms(requested.At() - t0).count();

  if (!busy) {
    WaitQuiet(pid);
    Activate(main.id);
    const auto t1 = Clock::now();
    Key("alt+c");
    const Window second = WaitShown(pid, "Referencia 2", t1);
    f.section_ms = Ms(second.at - t1).count();
    CloseWindow(second.id);
    WaitHidden(pid, second, "Referencia 2");
  }

  MeasureWaiting(pid, main.id, [&] { Key("alt+t"); }, "la referencia no pidió la página", f);

  Activate(main.id);
  Key("alt+s");
  Finish(pid, "la referencia");
  return f;
}

std::optional<double> Bench::SurfStartup() {
  if (options_.surf.empty()) return std::nullopt;
  // Its window shows at once; the page is complete when the title is the page's own, with no
  // progress shown before it.
  const auto t0 = Clock::now();
  const pid_t pid = Launch("surf", {options_.surf, Uri(kHomePath)});
  auto change = watch_->WaitFor(
      [&](const WindowChange& c) {
        return c.viewable && c.pid == pid && c.title.find("Inicio — Orvando") != std::string::npos &&
               c.title.find("%]") == std::string::npos;
      },
      t0, 60s);
  if (!change) {
    children_.Stop(pid, 3s);
    throw Broken("surf no mostró la página");
  }
  CloseWindow(change->window);
  if (!children_.WaitExit(pid, 10s)) children_.Stop(pid, 3s);
  CheckNoneLeft("surf");
  return Ms(change->at - t0).count();
}

void Bench::Choose(pid_t pid, const MenuKeys& keys, Clock::time_point since) {
  Key(keys.first);
  if (keys.second.empty()) return;
  // The drop-down takes the letter once it is open.
  WaitPopup(pid, since);
  Key(keys.second);
}

void Bench::OpenAndCloseAll(pid_t pid, const Window& main, bool measure, MemoryFigures* figures) {
  const std::vector<MenuWindow> modeless = ModelessWindows();
  std::vector<Window> open;
  for (const MenuWindow& item : modeless) {
    Activate(main.id);
    const auto t = Clock::now();
    Choose(pid, item.keys, t);
    open.push_back(WaitShown(pid, item.title, t));
  }
  // The credits dialog is modal: last, and closed first.
  const std::string credits_title(kCredits.caption);
  Activate(main.id);
  const auto t = Clock::now();
  Choose(pid, KeysFor("mnuCreditos"), t);
  const Window credits = WaitShown(pid, credits_title, t);
  if (measure) {
    WaitQuiet(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
    figures->all_open_kb = static_cast<double>(Pss(pid));
    figures->all_open_split = last_pss_breakdown_;
    figures->web_processes = WebProcesses(pid);
  }
  // Let the window manager place it before clicking into it.
  std::this_thread::sleep_for(100ms);
  const auto [ok_x, ok_y] = CreditsOkCentre();
  ClickInWindow(credits.id, ok_x, ok_y);
  WaitHidden(pid, credits, credits_title);
  for (std::size_t i = 0; i < open.size(); ++i) {
    CloseWindow(open[i].id);
    WaitHidden(pid, open[i], modeless[i].title);
  }
}

Bench::MemoryFigures Bench::ProgramMemory() {
  MemoryFigures f;
  const auto t0 = Clock::now();
  const pid_t pid = Launch("orvando-memoria", {options_.program});
  const Window main = WaitShown(pid, kMainTitle, t0);
  OpenAndCloseAll(pid, main, true, &f);
  WaitQuiet(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
  f.first_round_kb = static_cast<double>(Pss(pid));
  f.first_round_split = last_pss_breakdown_;
  for (int round = 2; round <= options_.rounds; ++round) {
    OpenAndCloseAll(pid, main, false, nullptr);
    if (std::getenv("ORVANDO_BENCH_TRACE")) {
      WaitQuiet(pid);
      const long kb = Pss(pid);
      Say("ronda " + std::to_string(round) + ": " + Fixed(kb / 1024.0, 1) + " MiB:" + last_pss_breakdown_);
    }
  }
  WaitQuiet(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
  f.last_round_kb = static_cast<double>(Pss(pid));
  f.last_round_split = last_pss_breakdown_;
  Activate(main.id);
  Choose(pid, KeysFor("mnuExit"), Clock::now());
  Finish(pid, "el programa");
  return f;
}

Bench::ReferenceMemoryFigures Bench::ReferenceMemory(bool shared) {
  // The nine pages of the program's nine views, each at the size of its pane.
  std::vector<std::string> argv{options_.reference_views, shared ? "--shared" : "--separate"};
  auto add = [&](float width, float height, std::string_view path) {
    argv.push_back(std::to_string(TwipsToPixels(width)) + "x" +
                   std::to_string(TwipsToPixels(height)));
    argv.push_back(Uri(std::string(path)));
  };
  add(kMainWindow.pane.width, kMainWindow.pane.height, kMainWindow.start_path);
  for (const SectionRow& row : kSections) {
    add(row.client_width - kPaneInset, row.client_height - kPaneInset, row.start_path);
  }
  add(kSuggestions.pane.width, kSuggestions.pane.height, kSuggestions.path);
  const int views = static_cast<int>(argv.size() - 2) / 2;

  const auto t0 = Clock::now();
  const pid_t pid = Launch(shared ? "referencia-compartida" : "referencia-separada", argv);
  Window first;
  for (int i = 1; i <= views; ++i) {
    const Window w = WaitShown(pid, "Referencia " + std::to_string(i), t0);
    if (i == 1) first = w;
  }
  WaitQuiet(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
  ReferenceMemoryFigures f;
  f.kb = static_cast<double>(Pss(pid));
  f.split = last_pss_breakdown_;
  const int processes = f.web_processes = WebProcesses(pid);
  CloseWindow(first.id);
  Finish(pid, shared ? "la referencia compartida" : "la referencia separada");
  const int expected = shared ? 1 : views;
  if (processes != expected) {
    throw Broken(std::string("la referencia ") + (shared ? "compartida" : "separada") + " tenía " +
                 std::to_string(processes) + " procesos web en vez de " +
                 std::to_string(expected));
  }
  return f;
}

struct Row {
  std::string name;
  std::string program;
  std::string reference;
  std::string ratio;
  std::string target;
  std::string met;
};

void PrintTable(const std::vector<Row>& rows) {
  // Widths in characters, not bytes: the texts hold accented letters.
  auto width = [](const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  auto pad = [&](const std::string& s, std::size_t w, bool right) {
    const std::size_t n = width(s);
    const std::string fill(n < w ? w - n : 0, ' ');
    return right ? fill + s : s + fill;
  };
  std::vector<std::size_t> widths(6, 0);
  const Row header{"Cifra", "Orvando", "Referencia", "Razón", "Objetivo", "Cumple"};
  for (const Row* r : {&header}) {
    widths[0] = std::max(widths[0], width(r->name));
  }
  for (const Row& r : rows) {
    const std::string* cells[] = {&r.name, &r.program, &r.reference, &r.ratio, &r.target, &r.met};
    for (int i = 0; i < 6; ++i) widths[i] = std::max(widths[i], width(*cells[i]));
  }
  {
    const std::string* cells[] = {&header.name,  &header.program, &header.reference,
                                  &header.ratio, &header.target,  &header.met};
    for (int i = 0; i < 6; ++i) widths[i] = std::max(widths[i], width(*cells[i]));
  }
  auto line = [&](const Row& r) {
    std::cout << pad(r.name, widths[0], false) << "  " << pad(r.program, widths[1], true) << "  "
              << pad(r.reference, widths[2], true) << "  " << pad(r.ratio, widths[3], true)
              << "  " << pad(r.target, widths[4], false) << "  " << pad(r.met, widths[5], false)
              << "\n";
  };
  line(header);
  std::size_t total = 10;
  for (std::size_t w : widths) total += w;
  std::cout << std::string(total, '-') << "\n";
  for (const Row& r : rows) line(r);
}

std::string Samples(const std::vector<double>& values, int decimals) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : " ") + Fixed(v, decimals);
  return text;
}

int Bench::Run() {
  const auto& f = options_.figures;
  const bool first_group = f.count(1) || f.count(2) || f.count(3);
  const bool memory_group = f.count(4) || f.count(5);
  Results res;
  try {
    SetUp();
    // Starts that are not counted: the first start of all reads fonts and libraries from the
    // disk.
    for (int i = 0; i < options_.warmup && first_group; ++i) {
      Say("arranques de calentamiento");
      ProgramFirst();
      ReferenceFirst(false);
    }
    for (int run = 1; run <= options_.runs; ++run) {
      Say("ejecución " + std::to_string(run) + " de " + std::to_string(options_.runs));
      if (first_group) {
        // Alternate which goes first, so that neither always finds the machine as the other
        // left it.
        FirstFigures p, r;
        if (run % 2) {
          p = ProgramFirst();
          r = ReferenceFirst(false);
        } else {
          r = ReferenceFirst(false);
          p = ProgramFirst();
        }
        res.p_start.push_back(p.startup_ms);
        res.r_start.push_back(r.startup_ms);
        res.p_requested.push_back(p.requested_ms);
        res.r_requested.push_back(r.requested_ms);
        res.p_section.push_back(p.section_ms);
        res.r_section.push_back(r.section_ms);
        res.p_wait.push_back(p.waiting_share * 100);
        res.r_wait.push_back(r.waiting_share * 100);
        res.p_wait_split = p.waiting_breakdown;
        res.r_wait_split = r.waiting_breakdown;
        if (f.count(3)) {
          const FirstFigures b = ReferenceFirst(true);
          res.busy.push_back(b.waiting_share * 100);
          res.busy_split = b.waiting_breakdown;
        }
        if (f.count(1)) {
          if (auto s = SurfStartup()) res.surf_start.push_back(*s);
        }
      }
      if (memory_group) {
        const MemoryFigures m = ProgramMemory();
        res.p_memory.push_back(m.all_open_kb / 1024);
        res.first_round.push_back(m.first_round_kb / 1024);
        res.last_round.push_back(m.last_round_kb / 1024);
        res.p_web = m.web_processes;
        const ReferenceMemoryFigures sep = ReferenceMemory(false);
        const ReferenceMemoryFigures shr = ReferenceMemory(true);
        res.r_separate.push_back(sep.kb / 1024);
        res.r_shared.push_back(shr.kb / 1024);
        res.separate_web = sep.web_processes;
        res.shared_web = shr.web_processes;
        res.memory_split = "  Orvando, diez ventanas:" + m.all_open_split +
                           "\n  Orvando, tras la 1.ª ronda:" + m.first_round_split +
                           "\n  Orvando, tras la última:" + m.last_round_split +
                           "\n  referencia, 9 procesos:" + sep.split +
                           "\n  referencia, 1 proceso:" + shr.split + "\n";
      }
    }
    CheckNoneLeft("la última medida");
  } catch (const std::exception& e) {
    failed_ = true;
    std::cerr << "[bench] ERROR: " << e.what() << "\n[bench] registros en " << logs_ << std::endl;
    TearDown();
    return 1;
  }
  TearDown();
  Print(res);
  return 0;
}

void Bench::Print(const Results& res) const {
  const auto& f = options_.figures;
  auto ratio = [](double a, double b) { return b > 0 ? Fixed(a / b, 3) : std::string("—"); };
  auto verdict = [](bool ok) { return std::string(ok ? "sí" : "no"); };
  std::vector<Row> rows;
  if (f.count(1)) {
    const double ps = Median(res.p_start), rs = Median(res.r_start);
    const double pq = Median(res.p_requested), rq = Median(res.r_requested);
    rows.push_back({"1. Arranque hasta la ventana principal completa (ms)", Fixed(ps, 1),
                    Fixed(rs, 1), ratio(ps, rs), "≤ 1.05", verdict(ps <= 1.05 * rs)});
    rows.push_back({"   de ello, hasta la petición de la portada (ms)", Fixed(pq, 1),
                    Fixed(rq, 1), ratio(pq, rq), "", ""});
    rows.push_back({"   de ello, de la petición a la ventana (ms)", Fixed(ps - pq, 1),
                    Fixed(rs - rq, 1), ratio(ps - pq, rs - rq), "", ""});
    if (options_.surf.empty()) {
      rows.push_back({"   frente a surf", "", "no instalado", "", "", ""});
    } else {
      const double ss = Median(res.surf_start);
      rows.push_back({"   frente a surf (ms)", Fixed(ps, 1), Fixed(ss, 1), ratio(ps, ss), "", ""});
    }
  }
  if (f.count(2)) {
    const double pc = Median(res.p_section), rc = Median(res.r_section);
    rows.push_back({"2. Abrir «Calendario Económico» completa (ms)", Fixed(pc, 1), Fixed(rc, 1),
                    ratio(pc, rc), "≤ 1.10", verdict(pc <= 1.10 * rc)});
  }
  if (f.count(3)) {
    const double pw = Median(res.p_wait), rw = Median(res.r_wait), bw = Median(res.busy);
    rows.push_back({"3. CPU esperando una página retenida (% de un núcleo)", Fixed(pw, 2),
                    Fixed(rw, 2), ratio(pw, rw), "≤ 1 %", verdict(pw <= 1.0)});
    rows.push_back({"   bucle sin bloqueo hasta el estado 4 (%)", "", Fixed(bw, 2), "", "", ""});
  }
  if (f.count(4)) {
    const double pm = Median(res.p_memory);
    const double rsep = Median(res.r_separate), rshr = Median(res.r_shared);
    rows.push_back({"4. Pss, diez ventanas abiertas, frente a 9 procesos (MiB)", Fixed(pm, 1),
                    Fixed(rsep, 1), ratio(pm, rsep), "≤ 0.60", verdict(pm <= 0.60 * rsep)});
    rows.push_back({"   frente a 9 vistas en un proceso (MiB)", Fixed(pm, 1), Fixed(rshr, 1),
                    ratio(pm, rshr), "≤ 1.00", verdict(pm <= rshr)});
  }
  if (f.count(5)) {
    const double fr = Median(res.first_round), lr = Median(res.last_round);
    rows.push_back({"5. Pss tras " + std::to_string(options_.rounds) +
                        " rondas frente a tras la primera (MiB)",
                    Fixed(lr, 1), Fixed(fr, 1), ratio(lr, fr), "< 1.10", verdict(lr < 1.10 * fr)});
  }

  std::cout << "\nOrvando: medianas de " << options_.runs << " ejecuciones, "
            << std::thread::hardware_concurrency() << " núcleos";
  for (const auto& [name, value] : options_.program_env) {
    std::cout << ", Orvando con " << name << "=" << value;
  }
  std::cout << "\n\n";
  PrintTable(rows);

  if (f.count(3)) {
    std::cout << "\nCPU en la espera por proceso (última ejecución):\n"
              << "  Orvando:" << res.p_wait_split << "\n  referencia:" << res.r_wait_split
              << "\n  bucle sin bloqueo:" << res.busy_split << "\n";
  }
  if (f.count(4) || f.count(5)) {
    std::cout << "\nProcesos web: Orvando " << res.p_web << ", referencia separada "
              << res.separate_web << ", referencia compartida " << res.shared_web << "\n"
              << "Pss por proceso en MiB (última ejecución):\n"
              << res.memory_split;
  }
  std::cout << "\nMuestras:\n";
  auto samples = [](const char* name, const std::vector<double>& values, int decimals) {
    if (values.empty()) return;
    std::cout << "  " << name << ": " << Samples(values, decimals) << "\n";
  };
  samples("arranque Orvando (ms)", res.p_start, 1);
  samples("arranque referencia (ms)", res.r_start, 1);
  samples("petición Orvando (ms)", res.p_requested, 1);
  samples("petición referencia (ms)", res.r_requested, 1);
  samples("arranque surf (ms)", res.surf_start, 1);
  samples("sección Orvando (ms)", res.p_section, 1);
  samples("sección referencia (ms)", res.r_section, 1);
  samples("espera Orvando (%)", res.p_wait, 2);
  samples("espera referencia (%)", res.r_wait, 2);
  samples("bucle sin bloqueo (%)", res.busy, 2);
  samples("Pss Orvando (MiB)", res.p_memory, 1);
  samples("Pss 9 procesos (MiB)", res.r_separate, 1);
  samples("Pss 1 proceso (MiB)", res.r_shared, 1);
  samples("Pss tras la 1.ª ronda (MiB)", res.first_round, 1);
  samples("Pss tras la última (MiB)", res.last_round, 1);
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

[[noreturn]] void Usage(const char* argv0) {
  std::cerr << "uso: " << argv0
            << " [--runs N] [--figures 1,2,3,4,5] [--warmup N] [--rounds N] [--hold-seconds S] [--settle-ms MS] [--keep-logs]"
               " [--quiet] [--program RUTA] [--reference-view RUTA] [--reference-views RUTA]"
               " [--program-env NOMBRE=VALOR ...]\n";
  std::exit(2);
}

}  // namespace
}  // namespace orvando::bench

int main(int argc, char** argv) {
  using namespace orvando::bench;
  XInitThreads();
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(argv[0]);
      return argv[++i];
    };
    try {
      if (arg == "--runs") {
        options.runs = std::stoi(value());
      } else if (arg == "--figures") {
        // Digits 1 to 5, in any order and with anything between them: "1,2" or "45".
        options.figures.clear();
        for (char c : value()) {
          if (c >= '1' && c <= '5') options.figures.insert(c - '0');
        }
        if (options.figures.empty()) Usage(argv[0]);
      } else if (arg == "--warmup") {
        options.warmup = std::stoi(value());
      } else if (arg == "--rounds") {
        options.rounds = std::stoi(value());
      } else if (arg == "--hold-seconds") {
        options.hold_seconds = std::stod(value());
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
      } else if (arg == "--keep-logs") {
        options.keep_logs = true;
      } else if (arg == "--quiet") {
        options.quiet = true;
      } else {
        Usage(argv[0]);
      }
    } catch (const std::logic_error&) {
      Usage(argv[0]);
    }
  }
  if (options.runs < 1 || options.warmup < 0 || options.rounds < 1 || options.hold_seconds <= 0) {
    Usage(argv[0]);
  }
  options.surf = FindInPath("surf");
  Bench bench(options);
  return bench.Run();
}
