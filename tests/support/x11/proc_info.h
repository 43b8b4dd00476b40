#pragma once

// What /proc tells about processes, for the tests and the benchmarks: who descends from whom,
// names, command lines, memory and processor time. Where the program asks the same question of
// its own (which processes below it are the engine's, whether a process has ended), the answer
// is the program's (engine_processes.h), so that a test counts what the program counts.
// Processes that exit while they are read are simply missing from an answer.

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvando::testing {

// Every process whose chain of parents leads to root, root itself excluded, read from one
// pass over /proc.
std::vector<pid_t> DescendantPids(pid_t root);

// Whether pid names a process that still runs. A zombie has finished its work and only waits
// for its parent to collect the status, so it counts as dead.
bool ProcessAlive(pid_t pid);

// The processes of pids that still run, in the same order.
std::vector<pid_t> StillRunning(const std::vector<pid_t>& pids);

// The parent of the process, 0 when the process is gone.
pid_t ParentPid(pid_t pid);

// The kernel's short name of the process (/proc/<pid>/comm, at most 15 characters), empty when
// the process is gone.
std::string ProcessName(pid_t pid);

// The command line of the process with its arguments joined by single blanks, empty when the
// process is gone or is a kernel thread.
std::string ProcessCommandLine(pid_t pid);

// The value of one field of /proc/<pid>/status ("NSpid", "PPid"...) as the kernel writes it,
// empty when the process is gone or the field is not there.
std::string ProcessStatusField(pid_t pid, const std::string& field);

// Names and command lines of the processes, one a line, for failure messages.
std::string DescribeProcesses(const std::vector<pid_t>& pids);

// The proportional set size of the processes, in kilobytes: each page shared by several
// processes is counted in fractions, so the sum over a group of processes does not count the
// shared libraries once per process. Processes that are gone add nothing.
long PssKilobytes(const std::vector<pid_t>& pids);

// The memory the processes hold of their own, in kilobytes: the anonymous and shared-memory
// pages of their proportional set size (Pss_Anon plus Pss_Shmem). Pages mapped from files,
// the libraries mostly, are left out: each process's share of them falls and rises as other
// programs on the machine (other tests, say) map the same libraries.
long OwnPssKilobytes(const std::vector<pid_t>& pids);

// The processor time, user plus system, that the processes have used so far, in seconds.
// Processes that are gone add nothing.
double CpuSeconds(const std::vector<pid_t>& pids);

// The files the process has mapped (its executable, the libraries it loaded, the files it
// mapped itself), as paths, each once, in the order of their first mapping; empty when the
// process is gone.
std::vector<std::string> MappedFiles(pid_t pid);

// The engine's web processes (the ones that run the pages) below root, as the program finds
// its own, in the order of their pids.
std::vector<pid_t> WebProcesses(pid_t root);

// The engine's network process below root (one while the engine runs), as the program finds
// it.
std::vector<pid_t> NetworkProcesses(pid_t root);

// Everything of the engine below root, for a check that nothing of it is left: every
// descendant whose short name or command line contains "WebKit", and, because the engine's
// sandbox wraps its helpers, every bwrap and xdg-dbus-proxy descendant as well.
std::vector<pid_t> EngineProcesses(pid_t root);

}  // namespace orvando::testing
