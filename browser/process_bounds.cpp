#include "process_bounds.h"

#include <fcntl.h>
#include <glibmm/main.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_setup.h"

namespace orvando {

namespace {

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

// The kernel's short name of the process: at most 15 characters ("WebKitWebProces").
std::string NameOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<pid_t> FindWebProcesses() {
  std::vector<pid_t> found;
  std::vector<pid_t> pending = ChildrenOf(getpid());
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    // The engine's own processes start none of their own; only the sandbox's wrappers lead on.
    const std::string name = NameOf(pid);
    if (name.rfind("WebKitWebProces", 0) == 0) {
      found.push_back(pid);
      continue;
    }
    if (name.rfind("WebKit", 0) == 0) continue;
    for (pid_t child : ChildrenOf(pid)) pending.push_back(child);
  }
  return found;
}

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
    for (pid_t pid : FindWebProcesses()) {
      const std::string path = "/proc/" + std::to_string(pid) + "/statm";
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) known_.push_back({pid, fd});
    }
    walk_due_ = false;
    checks_since_walk_ = 0;
  }

  void Check() {
    const auto bound =
        static_cast<long>(engine::kMemoryLimitMegabytes * engine::kMemoryKillThreshold);
    if (walk_due_ || ++checks_since_walk_ >= kWalkEveryChecks) Walk();
    long headroom = bound;
    for (const Known& process : known_) {
      const long resident = ResidentMegabytes(process.statm);
      if (resident < 0) {
        walk_due_ = true;
      } else if (resident > bound) {
        kill(process.pid, SIGKILL);
        walk_due_ = true;
      } else {
        headroom = std::min(headroom, bound - resident);
      }
    }
    Schedule(std::clamp(headroom / kFastestGrowthMegabytesPerSecond, kMemoryPollMinSeconds,
                        kMemoryPollMaxSeconds));
  }

  std::vector<Known> known_;
  bool walk_due_ = true;
  int checks_since_walk_ = 0;
  sigc::connection timer_;
};

}  // namespace

void WatchWebProcessMemory() { Watch::Get().Start(); }

void WebProcessesMayHaveChanged() { Watch::Get().WalkSoon(); }

}  // namespace orvando
