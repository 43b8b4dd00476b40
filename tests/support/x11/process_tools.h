#pragma once

// Child processes for the tests and the benchmarks: started with GLib's g_spawn, collected here
// by their pid, and bounded in time. What a process is doing is read from /proc (proc_info.h),
// which comes with these. Nothing here needs a display or the toolkit.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "proc_info.h"

namespace orvando::testing {

// Makes this process the subreaper of its descendants: a process whose parent ends is
// re-parented here instead of to init, so it stays a descendant that a check for leftovers
// sees.
void AdoptOrphans();

// Collects every child of this process that has ended, except those in owned (children that a
// ChildProcess will collect itself, with their status): the orphans adopted above. An ended
// child nobody collects stays a zombie, here as on machines whose init does not reap.
void CollectOrphans(const std::vector<pid_t>& owned);

// Calls done until it returns true or timeout has passed, sleeping step between calls. Returns
// the last answer of done, which is asked once more after the timeout so a condition that
// became true during the last sleep is not missed. Runs no main loop: for windows or sources of
// this very process use PumpUntil from gtk_pump.h.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// A program started by the tests. The object owns the process: whatever it leaves running is
// killed, by its pid, when the object goes away, so a failed assertion does not leak processes
// into the next test.
class ChildProcess {
 public:
  struct Options {
    // Variables added to (or replacing those of) this process's environment.
    std::map<std::string, std::string> env;
    // Variables of this process's environment the child must not see.
    std::vector<std::string> unset_env;
    // When not empty, the folder the child starts in; otherwise this process's.
    std::string working_dir;
    // When not empty, the child's standard output and error are appended to this file;
    // otherwise the child writes where this process writes.
    std::string output_path;
    // Descriptors of this process the child keeps, under the same numbers, even when they are
    // marked close-on-exec here. Every other descriptor but the standard three is closed in the
    // child.
    std::vector<int> inherit_fds;
    // When not negative, descriptors of this process that become the child's standard output or
    // error; they take precedence over output_path. RunCommand captures output this way.
    int stdout_fd = -1;
    int stderr_fd = -1;
    // The child gets SIGKILL when the thread that started it ends, so a test runner that
    // crashes does not leave servers behind. Start long-lived children from the main thread.
    bool die_with_parent = true;
  };

  // Starts argv[0] (looked up in PATH when it has no slash) with the given arguments; its
  // standard input is /dev/null. Throws std::runtime_error when the program cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  pid_t pid() const { return pid_; }

  // Whether the process has not yet been seen to exit. A process that has exited but whose
  // status has not yet been collected is collected here and reported as not running.
  bool Running();

  // Waits up to timeout for the process to exit. On exit, stores its wait status (as waitpid
  // reports it) in *status when status is not null and returns true; the status of a process
  // that already exited is returned again on every later call.
  bool WaitExit(std::chrono::milliseconds timeout, int* status = nullptr);

  // Sends SIGTERM, gives the process grace to exit, then sends SIGKILL and collects it.
  // Returns the wait status.
  int Terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  bool Collect(bool block);
  void KillNow();

  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// The outcome of a command run to completion by RunCommand.
struct CommandResult {
  int status = 0;  // The wait status, as waitpid reports it.
  bool timed_out = false;
  std::string out;
  std::string err;

  bool ok() const;
};

// Runs argv to completion with no shell in between and returns what it wrote to standard output
// and error. A command that outlives timeout is killed and reported as timed out, with its
// command line added to err and written to this process's standard error. Throws
// std::runtime_error only when the program cannot be started.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(10000),
                         const ChildProcess::Options& options = {});

// The argv as one line, each argument quoted when it holds blanks or quotes, for messages.
std::string DescribeCommand(const std::vector<std::string>& argv);

}  // namespace orvando::testing
