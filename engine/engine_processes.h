#pragma once

// The engine's helper processes below this process, found by the kernel's names of them.

#include <sys/types.h>

#include <vector>

namespace orvando::engine {

struct EngineProcess {
  pid_t pid;
  bool network;  // the network process; otherwise a web process
};

// The engine's web processes and its network process below this process, through the
// sandbox's wrappers.
std::vector<EngineProcess> FindEngineProcesses();
// The same below another process: the tests ask it of the program they started.
std::vector<EngineProcess> FindEngineProcesses(pid_t root);

// The process has ended: it is gone, or a zombie that its parent has not collected yet.
bool ProcessEnded(pid_t pid);

}  // namespace orvando::engine
