#pragma once

// Starting and collecting the benchmark's child processes. The benchmark makes itself a
// subreaper, so an engine process that outlives its parent is re-parented here instead of to
// init: it stays a descendant, is seen by the leftover check and is collected here.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace orvando::bench {

using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

class Children {
 public:
  // Makes this process the subreaper of its descendants and kills the children it started
  // when it is interrupted.
  Children();
  ~Children();
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Starts argv[0] (searched in PATH when it has no slash) with this process's environment
  // plus env, standard input from /dev/null and both outputs appended to log_path (or
  // inherited when log_path is empty); stdout_fd, when not negative, becomes its standard
  // output instead. The child gets SIGKILL when this process dies. Throws std::runtime_error
  // when the program cannot be started.
  pid_t Start(const std::vector<std::string>& argv, const Environment& env,
              const std::string& log_path, int stdout_fd = -1);

  // Whether pid has exited (collected here, whoever its parent was); its wait status then.
  bool Exited(pid_t pid, int* status = nullptr);
  // Waits up to timeout for pid to exit.
  bool WaitExit(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr);
  // SIGTERM, up to grace for it to exit, then SIGKILL; returns the wait status.
  int Stop(pid_t pid, std::chrono::milliseconds grace);
  // SIGKILL and collect.
  void Kill(pid_t pid);

  // Runs a command to completion (at most timeout); true when it exited with status 0. Its
  // standard output goes to *output, its errors to log_path.
  bool Run(const std::vector<std::string>& argv, const Environment& env,
           std::chrono::milliseconds timeout, std::string* output, const std::string& log_path);

 private:
  void Collect();

  std::map<pid_t, int> ended_;
};

// How a wait status reads in a message.
std::string DescribeStatus(int status);

}  // namespace orvando::bench
