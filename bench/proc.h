#pragma once

// What the benchmarks read from /proc. A process may end between any two reads; whatever
// it can no longer tell reads as empty or zero, never as an error.

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvando::bench {

// Every process whose chain of parents leads to root, root excluded.
std::vector<pid_t> Descendants(pid_t root);
// Root and its descendants.
std::vector<pid_t> Tree(pid_t root);
// Running, not a zombie.
bool Alive(pid_t pid);
// The kernel's short name (15 characters at most), empty when the process is gone.
std::string Name(pid_t pid);
// Proportional set size in kilobytes, summed: shared pages count in fractions.
long PssKb(const std::vector<pid_t>& pids);
// User plus system time so far, in seconds.
double CpuSeconds(pid_t pid);
double CpuSeconds(const std::vector<pid_t>& pids);

}  // namespace orvando::bench
