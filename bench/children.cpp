/*
 * Starts the benchmark's child processes with fork and exec, and reaps them by polling waitpid
 * without blocking. Once Start has returned a pid, questions about it go through Exited, which
 * first drains finished children into ended_ and then looks the pid up there. WaitExit repeats
 * that until a deadline, and Stop, Kill and Run build on both. Separately, a file-wide table of
 * pids lets the signal handler kill started children without touching the object.
 */
#include "children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvando::bench {

namespace {

// The children started so far, for the interrupt handler, which may only call kill().
constexpr std::size_t kMaxTracked = 4096;
std::array<std::atomic<pid_t>, kMaxTracked> tracked{};
std::atomic<std::size_t> tracked_count{0};

void Track(pid_t pid) {
  // The counter keeps rising past the table's size, so a pid beyond the last slot is not recorded
  // and the handler clamps the count.
  const std::size_t slot = tracked_count.fetch_add(1);
  if (slot < kMaxTracked) tracked[slot] = pid;
}

extern "C" void OnInterrupt(int signal) {
  const std::size_t count = std::min(tracked_count.load(), kMaxTracked);
  for (std::size_t i = 0; i < count; ++i) {
    const pid_t pid = tracked[i].load();
    // A slot can be reserved but not yet written; it then holds 0, and kill(0) would signal this
    // whole process group.
    if (pid > 0) kill(pid, SIGKILL);
  }
  // Skips destructors and atexit handlers, which must not run inside a signal handler; SIGINT (2)
  // gives status 130.
  _exit(128 + signal);
}

}  // namespace

Children::Children() {
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

Children::~Children() { Collect(); }

pid_t Children::Start(const std::vector<std::string>& argv, const Environment& env,
                      const std::string& log_path, int stdout_fd) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  Environment merged;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : env) merged[name] = value;
  std::vector<std::string> env_text;
  for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
  // The pointers are taken only once env_text is complete, since growing it could move the
  // strings.
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  // Tells a failed exec from a good one: success closes the write end and the parent reads 0
  // bytes, failure sends errno.
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(error_pipe[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The parent may have died before prctl took effect, and then no death signal would ever come.
    if (getppid() != parent) _exit(127);
    // Until exec, the child still has the inherited handler, which would kill its tracked
    // siblings.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
    sigaction(SIGHUP, &dfl, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (!log_path.empty()) {
      const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
    }
    // Comes after the log redirection, so stdout_fd wins for output while errors stay in the log.
    if (stdout_fd >= 0) dup2(stdout_fd, 1);
    if (std::strchr(argp[0], '/')) {
      execve(argp[0], argp.data(), envp.data());
    } else {
      execvpe(argp[0], argp.data(), envp.data());
    }
    const int err = errno;
    (void)!write(error_pipe[1], &err, sizeof err);
    _exit(127);
  }
  // With this copy open, the read below would never see end of file after a successful exec.
  close(error_pipe[1]);
  int err = 0;
  const ssize_t got = read(error_pipe[0], &err, sizeof err);
  close(error_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    waitpid(pid, &status, 0);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
  }
  Track(pid);
  return pid;
}

void Children::Collect() {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    // Stops at 0 (children remain, none finished) and at -1 (no children at all).
    if (pid <= 0) return;
    ended_[pid] = status;
  }
}

bool Children::Exited(pid_t pid, int* status) {
  Collect();
  // Entries stay in ended_, so asking again gives the same status.
  auto it = ended_.find(pid);
  if (it == ended_.end()) return false;
  if (status) *status = it->second;
  return true;
}

bool Children::WaitExit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (Exited(pid, status)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Children::Stop(pid_t pid, std::chrono::milliseconds grace) {
  int status = 0;
  if (Exited(pid, &status)) return status;
  kill(pid, SIGTERM);
  if (WaitExit(pid, grace, &status)) return status;
  Kill(pid);
  Exited(pid, &status);
  return status;
}

void Children::Kill(pid_t pid) {
  if (Exited(pid)) return;
  kill(pid, SIGKILL);
  WaitExit(pid, std::chrono::milliseconds(5000));
}

bool Children::Run(const std::vector<std::string>& argv, const Environment& env,
                   std::chrono::milliseconds timeout, std::string* output,
                   const std::string& log_path) {
  int out_pipe[2] = {-1, -1};
  // Non-blocking, so the loop can turn from reading to the exit and deadline checks.
  if (output && pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  pid_t pid = -1;
  try {
    pid = Start(argv, env, log_path, out_pipe[1]);
  } catch (...) {
    if (output) close(out_pipe[0]), close(out_pipe[1]);
    throw;
  }
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  bool done = false;
  if (output) close(out_pipe[1]);
  for (;;) {
    if (output) {
      char buffer[4096];
      ssize_t got = 0;
      // Emptying the pipe on each pass keeps a talkative child from blocking on a full one.
      while ((got = read(out_pipe[0], buffer, sizeof buffer)) > 0) {
        output->append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (Exited(pid, &status)) {
      done = true;
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Picks up what the child wrote between the last read and its exit.
  if (output) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(out_pipe[0], buffer, sizeof buffer)) > 0) {
      output->append(buffer, static_cast<std::size_t>(got));
    }
    close(out_pipe[0]);
  }
  if (!done) {
    Kill(pid);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "salió con " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return std::string("terminó por la señal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "estado " + std::to_string(status);
}

}  // namespace orvando::bench
