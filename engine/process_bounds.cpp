#include "process_bounds.h"

#include <fcntl.h>
#include <glibmm/main.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine_processes.h"
#include "engine_setup.h"

namespace orvando {

namespace {

using engine::EngineProcess;
using engine::FindEngineProcesses;

// The resident memory of the process, or -1 once it is gone.
long ResidentMegabytes(int statm) {
  char text[128];
  const ssize_t length = pread(statm, text, sizeof text - 1, 0);
  if (length <= 0) return -1;
  text[length] = '\0';
  long size = 0;
  long resident = 0;
  if (std::sscanf(text, "%ld %ld", &size, &resident) != 2) return -1;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// The web processes the last walk of the program's process tree found, each with its memory
// figures' file kept open: every check is then one read per process. The tree is walked again
// when a pane commits a load or loses its web process (the engine makes its web processes for
// navigations), when a known one has gone, and every kWalkEveryChecks checks in any case. A
// walk reads a file for every thread of the program, some forty of them.
class Watch {
 public:
  static Watch& Get() {
    static Watch watch;
    return watch;
  }
  void Start() {
    if (!timer_.connected()) Schedule(kMemoryPollMinSeconds);
  }
  void WalkSoon() { walk_due_ = true; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Known {
    pid_t pid;
    int statm;  // open on /proc/PID/statm; its reads fail once the process is gone
    long bound;
    bool network;
    long last = -1;  // its resident memory at the last check, -1 before its first
  };
  // A process as one check found it.
  struct Reading {
    const Known* process;
    long resident;
    double growth;  // megabytes a second since the last check; never below 0
  };
  static constexpr int kWalkEveryChecks = 10;

  void Schedule(double seconds) {
    timer_ = Glib::signal_timeout().connect(
        [this] {
          Check();
          return false;
        },
        static_cast<unsigned>(seconds * 1000));
  }

  void Walk() {
    std::vector<Known> found;
    const auto web_bound =
        static_cast<long>(engine::kMemoryLimitMegabytes * engine::kMemoryKillThreshold);
    for (const EngineProcess& process : FindEngineProcesses()) {
      const std::string path = "/proc/" + std::to_string(process.pid) + "/statm";
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const long bound = process.network ? engine::kNetworkMemoryLimitMegabytes : web_bound;
      if (fd < 0) continue;
      found.push_back({process.pid, fd, bound, process.network});
      // A process known before keeps its last reading, from which its growth is measured.
      for (const Known& before : known_) {
        if (before.pid == process.pid) found.back().last = before.last;
      }
    }
    for (const Known& process : known_) close(process.statm);
    known_ = std::move(found);
    walk_due_ = false;
    checks_since_walk_ = 0;
  }

  // How fast a process grew since the last check, from its reading now.
  static double Growth(long last, long resident, double elapsed) {
    if (last < 0 || elapsed <= 0) return 0;
    return std::max(0.0, static_cast<double>(resident - last) / elapsed);
  }

  void Check() {
    const Clock::time_point now = Clock::now();
    const double elapsed =
        last_check_ ? std::chrono::duration<double>(now - *last_check_).count() : 0;
    last_check_ = now;
    if (walk_due_ || ++checks_since_walk_ >= kWalkEveryChecks) Walk();
    const long total_bound = engine::kTotalMemoryLimitMegabytes;
    const long own = std::max(0L, ResidentMegabytes(own_statm_));
    long total = own;
    double total_growth = Growth(own_last_, own, elapsed);
    own_last_ = own;
    long headroom = total_bound;
    std::vector<Reading> web;
    for (Known& process : known_) {
      const long resident = ResidentMegabytes(process.statm);
      if (resident < 0) {
        walk_due_ = true;
      } else if (resident > process.bound) {
        kill(process.pid, SIGKILL);
        walk_due_ = true;
      } else {
        const double growth = Growth(process.last, resident, elapsed);
        process.last = resident;
        headroom = std::min(headroom, process.bound - resident);
        total += resident;
        total_growth += growth;
        if (!process.network) web.push_back({&process, resident, growth});
      }
    }
    headroom = std::min(headroom, std::max(0L, total_bound - total));
    // The next check comes before the total could reach its bound, growing as fast as it does
    // now or as fast as a page can, whichever is faster.
    const double next =
        std::clamp(headroom / std::max(kFastestGrowthMegabytesPerSecond, total_growth),
                   kMemoryPollMinSeconds, kMemoryPollMaxSeconds);
    // The total is a ceiling: when the processes, growing on as they grew since the last check,
    // would pass it before the next check (or have passed it already), the web process whose
    // page grows fastest goes now, and the next fastest as long as that is not enough. Pages
    // that have stopped growing go only when the total is past its bound without any growing,
    // the largest first. The look-ahead is twice the time to the next check: a page grows in
    // bursts (its allocations, its timers), which one check's figure may catch or miss, and the
    // next check may come late.
    const double ahead = 2 * next;
    double predicted = static_cast<double>(total) + total_growth * ahead;
    while (predicted > total_bound && !web.empty()) {
      const auto pusher =
          std::max_element(web.begin(), web.end(), [](const Reading& a, const Reading& b) {
            return a.growth != b.growth ? a.growth < b.growth : a.resident < b.resident;
          });
      kill(pusher->process->pid, SIGKILL);
      walk_due_ = true;
      predicted -= static_cast<double>(pusher->resident) + pusher->growth * ahead;
      web.erase(pusher);
    }
    Schedule(next);
  }

  std::vector<Known> known_;
  // The program's own figures, which count towards the total.
  int own_statm_ = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  long own_last_ = -1;
  std::optional<Clock::time_point> last_check_;
  bool walk_due_ = true;
  int checks_since_walk_ = 0;
  sigc::connection timer_;
};

}  // namespace

void WatchWebProcessMemory() { Watch::Get().Start(); }

void WebProcessesMayHaveChanged() { Watch::Get().WalkSoon(); }

void RaiseFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

FileRoom FilesNow() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  long open = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++open;
  }
  // The count includes the descriptor that read the folder.
  return {files.rlim_cur == RLIM_INFINITY ? std::numeric_limits<long>::max()
                                          : static_cast<long>(files.rlim_cur),
          std::max(0L, open - 1)};
}

}  // namespace orvando
