#include "process_bounds.h"

#include <fcntl.h>
#include <glibmm/main.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
  struct Known {
    pid_t pid;
    int statm;  // open on /proc/PID/statm; its reads fail once the process is gone
    long bound;
    bool network;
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
    for (const Known& process : known_) close(process.statm);
    known_.clear();
    const auto web_bound =
        static_cast<long>(engine::kMemoryLimitMegabytes * engine::kMemoryKillThreshold);
    for (const EngineProcess& process : FindEngineProcesses()) {
      const std::string path = "/proc/" + std::to_string(process.pid) + "/statm";
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const long bound = process.network ? engine::kNetworkMemoryLimitMegabytes : web_bound;
      if (fd >= 0) known_.push_back({process.pid, fd, bound, process.network});
    }
    walk_due_ = false;
    checks_since_walk_ = 0;
  }

  void Check() {
    if (walk_due_ || ++checks_since_walk_ >= kWalkEveryChecks) Walk();
    const long total_bound = engine::kTotalMemoryLimitMegabytes;
    long total = std::max(0L, ResidentMegabytes(own_statm_));
    long headroom = total_bound;
    // The largest web process, which goes when all together pass their bound.
    const Known* largest = nullptr;
    long largest_resident = -1;
    for (const Known& process : known_) {
      const long resident = ResidentMegabytes(process.statm);
      if (resident < 0) {
        walk_due_ = true;
      } else if (resident > process.bound) {
        kill(process.pid, SIGKILL);
        walk_due_ = true;
      } else {
        headroom = std::min(headroom, process.bound - resident);
        total += resident;
        if (!process.network && resident > largest_resident) {
          largest = &process;
          largest_resident = resident;
        }
      }
    }
    if (total > total_bound && largest != nullptr) {
      kill(largest->pid, SIGKILL);
      walk_due_ = true;
    } else {
      headroom = std::min(headroom, total_bound - total);
    }
    Schedule(std::clamp(headroom / kFastestGrowthMegabytesPerSecond, kMemoryPollMinSeconds,
                        kMemoryPollMaxSeconds));
  }

  std::vector<Known> known_;
  // The program's own figures, which count towards the total.
  int own_statm_ = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  bool walk_due_ = true;
  int checks_since_walk_ = 0;
  sigc::connection timer_;
};

}  // namespace

void WatchWebProcessMemory() { Watch::Get().Start(); }

void WebProcessesMayHaveChanged() { Watch::Get().WalkSoon(); }

}  // namespace orvando
