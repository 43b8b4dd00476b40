#include "process_tools.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace orvando::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// This process's environment with the options applied, as NAME=value strings.
std::vector<std::string> ChildEnvironment(const ChildProcess::Options& options) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool drop = options.env.count(name) > 0;
    for (const auto& unset : options.unset_env) drop = drop || unset == name;
    if (!drop) result.push_back(text);
  }
  for (const auto& [name, value] : options.env) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> PointerArray(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A descriptor that closes itself, so every early return and throw of the spawn path releases
// what it opened.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
struct ChildSetup {
  bool die_with_parent;
  pid_t parent;
};

void PrepareChild(gpointer data) {
  const auto* setup = static_cast<const ChildSetup*>(data);
  if (setup->die_with_parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request above took effect.
    if (getppid() != setup->parent) _exit(127);
  }
  // Ignored signals and the signal mask survive exec; the child must start from the defaults,
  // or a server would, for example, shrug off the SIGTERM meant to stop it.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

void AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void CollectOrphans(const std::vector<pid_t>& owned) {
  const pid_t self = getpid();
  for (pid_t pid : DescendantPids(self)) {
    if (ParentPid(pid) != self || ProcessAlive(pid)) continue;
    if (std::find(owned.begin(), owned.end(), pid) != owned.end()) continue;
    int status = 0;
    waitpid(pid, &status, WNOHANG);
  }
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess needs at least the program name");

  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<std::string> arguments = argv;
  std::vector<char*> argv_pointers = PointerArray(arguments);
  std::vector<char*> env_pointers = PointerArray(environment);

  Fd output(options.output_path.empty() ? -1
                                        : open(options.output_path.c_str(),
                                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!options.output_path.empty() && output.get() < 0) {
    throw std::runtime_error(SystemError("cannot open " + options.output_path, errno));
  }
  // -1 leaves the child the output of this process.
  const int stdout_fd = options.stdout_fd >= 0 ? options.stdout_fd : output.get();
  const int stderr_fd = options.stderr_fd >= 0 ? options.stderr_fd : output.get();
  std::vector<int> kept(options.inherit_fds);

  // The child is collected here, by its pid, so GLib installs no watch of its own; every other
  // descriptor of this process is closed in the child.
  ChildSetup setup{options.die_with_parent, getpid()};
  GError* error = nullptr;
  GPid pid = 0;
  const auto flags = static_cast<GSpawnFlags>(
      G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDIN_FROM_DEV_NULL);
  const char* working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  if (!g_spawn_async_with_pipes_and_fds(working_dir, argv_pointers.data(), env_pointers.data(),
                                        flags, PrepareChild, &setup, -1, stdout_fd, stderr_fd,
                                        kept.data(), kept.data(), kept.size(), &pid, nullptr,
                                        nullptr, nullptr, &error)) {
    const bool missing = error->domain == G_SPAWN_ERROR && error->code == G_SPAWN_ERROR_NOENT;
    const std::string message = "cannot start " + DescribeCommand(argv) +
                                (missing ? ": not found" : "") + " (" + error->message + ")";
    g_error_free(error);
    throw std::runtime_error(message);
  }
  pid_ = pid;
}

ChildProcess::~ChildProcess() { KillNow(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exited_(other.exited_), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    KillNow();
    pid_ = std::exchange(other.pid_, -1);
    exited_ = other.exited_;
    status_ = other.status_;
  }
  return *this;
}

bool ChildProcess::Collect(bool block) {
  if (pid_ <= 0 || exited_) return true;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    exited_ = true;
    status_ = status;
  } else if (got < 0) {
    // Someone else collected the child (a SIGCHLD handler set to ignore, for one); it is gone
    // either way and its status is lost.
    exited_ = true;
    status_ = 0;
  }
  return exited_;
}

void ChildProcess::KillNow() {
  if (pid_ <= 0 || exited_) return;
  if (!Collect(false)) {
    kill(pid_, SIGKILL);
    Collect(true);
  }
}

bool ChildProcess::Running() { return !Collect(false); }

bool ChildProcess::WaitExit(std::chrono::milliseconds timeout, int* status) {
  const bool exited =
      WaitUntil([this] { return Collect(false); }, timeout, std::chrono::milliseconds(5));
  if (exited && status != nullptr) *status = status_;
  return exited;
}

int ChildProcess::Terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return status_;
  if (!Collect(false)) {
    kill(pid_, SIGTERM);
    if (!WaitExit(grace)) {
      kill(pid_, SIGKILL);
      Collect(true);
    }
  }
  return status_;
}

bool CommandResult::ok() const {
  return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const ChildProcess::Options& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe2", errno));
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe2", errno));
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  ChildProcess::Options with_pipes = options;
  with_pipes.stdout_fd = out_write.get();
  with_pipes.stderr_fd = err_write.get();
  ChildProcess child(argv, with_pipes);
  out_write.Reset();
  err_write.Reset();

  CommandResult result;
  const auto deadline = Clock::now() + timeout;
  bool out_open = true;
  bool err_open = true;
  bool exited = false;
  char buffer[4096];
  while (out_open || err_open) {
    pollfd fds[2] = {{out_open ? out_read.get() : -1, POLLIN, 0},
                     {err_open ? err_read.get() : -1, POLLIN, 0}};
    const int ready = poll(fds, 2, 50);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (ready == 0) {
      // Nothing to read: either the command is still working, or it has exited and left a
      // process of its own holding the pipes open, which must not keep this call waiting.
      if (exited) break;
      exited = !child.Running();
    }
    if (Clock::now() >= deadline) break;
  }
  const auto now = Clock::now();
  const auto left = now < deadline
                        ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                        : std::chrono::milliseconds(0);
  if (!child.WaitExit(left, &result.status)) {
    result.timed_out = true;
    result.status = child.Terminate(std::chrono::milliseconds(0));
    // Said where every failure message that shows the command's errors shows it, and in the
    // log for callers that only look at ok().
    const std::string note = "timed out after " + std::to_string(timeout.count()) +
                             " ms, and was killed: " + DescribeCommand(argv);
    result.err += (result.err.empty() || result.err.back() == '\n' ? "" : "\n") + note + "\n";
    std::cerr << note << "\n";
  }
  return result;
}

std::string DescribeCommand(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& argument : argv) {
    if (!text.empty()) text += ' ';
    if (!argument.empty() && argument.find_first_of(" \t\n'\"\\") == std::string::npos) {
      text += argument;
      continue;
    }
    text += '\'';
    for (char c : argument) {
      if (c == '\'') {
        text += "'\\''";
      } else {
        text += c;
      }
    }
    text += '\'';
  }
  return text;
}

}  // namespace orvando::testing
