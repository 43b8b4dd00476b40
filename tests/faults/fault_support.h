#pragma once

// What every fault case checks besides its own outcome, whether the program runs inside the
// test process or as a process of its own: the engine's web process is confined, nothing is
// written under the home, no engine process is left behind; and the seed each case draws its
// random choices from, with the command that runs the case again with it.

#include <sys/types.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "proc_info.h"

namespace orvando::testing {

// The seed of the running case: ORVANDO_FAULT_SEED when it is set, otherwise a fresh one.
unsigned FaultSeed();

// The command that runs the current test once more with that seed.
std::string RerunCommand(unsigned seed);

// Holds a case's seed and its random numbers. On construction the seed is printed; when the
// case has failed by the time the object goes, the command that reruns it is printed too.
class SeededCase {
 public:
  SeededCase();
  ~SeededCase();
  SeededCase(const SeededCase&) = delete;
  SeededCase& operator=(const SeededCase&) = delete;

  unsigned seed() const { return seed_; }
  std::mt19937& random() { return random_; }
  // A whole number in [low, high].
  int Between(int low, int high);
  std::chrono::milliseconds Millis(int low, int high) {
    return std::chrono::milliseconds(Between(low, high));
  }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Between(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  unsigned seed_;
  std::mt19937 random_;
};

// Empty when the web process runs confined: one of its ancestors below root is the sandbox's
// bwrap, or the process lives in a PID namespace of its own. Otherwise says what was seen.
std::string SandboxProblem(pid_t web_process, pid_t root);

// Checks (gtest failures) that root has at least one web process and that each one is
// confined.
void ExpectWebProcessesConfined(pid_t root);

// What the program wrote under the home folder (which holds every XDG folder of the tests)
// since the harness made it. The runtime folder is left out: it lives in memory, and the
// toolkit and the engine's sandbox keep their sockets and lock files there while they run.
std::vector<std::string> WrittenUnderHome();

}  // namespace orvando::testing
