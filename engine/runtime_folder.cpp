#include "runtime_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace orvando {

namespace {

// What the probe writes: room for the engine's first notes (the sandbox's note of each web
// process, the toolkit's settings file, the first pages of the pages' storage), so that a
// folder that takes the probe takes those as well.
constexpr std::size_t kProbeBytes = 64 * 1024;

// The file in a run's folder whose lock says that the run still lives.
constexpr const char* kMark = ".en-uso";
// What every run folder's name begins with, and the random part g_mkdtemp puts in place of its
// XXXXXX.
constexpr std::string_view kRunPrefix = "orvando-";
constexpr std::size_t kRandomPart = 6;

}  // namespace

std::string MakeRunFolder(const std::string& parent, std::string_view kind) {
  std::string folder = parent + "/" + std::string(kRunPrefix) + std::string(kind) + "XXXXXX";
  if (g_mkdtemp(folder.data()) == nullptr) return {};
  // The mark is locked under another name and only then given its own, so that a run that
  // sweeps meanwhile never finds it free.
  const std::string taking = folder + "/.tomando";
  const int fd = open(taking.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return folder;
  if (flock(fd, LOCK_EX) != 0 || rename(taking.c_str(), (folder + "/" + kMark).c_str()) != 0) {
    close(fd);
    g_unlink(taking.c_str());
    return folder;
  }
  // Held open for the rest of the process: the lock goes with it.
  return folder;
}

void RemoveLeftRunFolders(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kRunPrefix) || name.size() < kRunPrefix.size() + kRandomPart) continue;
    const std::string folder = parent + "/" + std::string(name);
    const int fd = open((folder + "/" + kMark).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) left.push_back(folder);
    close(fd);
  }
  closedir(dir);
  for (const std::string& folder : left) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

RuntimeFolder::RuntimeFolder() {
  const char* session = g_getenv("XDG_RUNTIME_DIR");
  if (session != nullptr && *session != '\0') return;
  const std::string temporary = g_get_tmp_dir();
  RemoveLeftRunFolders(temporary);
  made_ = MakeRunFolder(temporary, "");
  if (made_.empty()) return;
  g_setenv("XDG_RUNTIME_DIR", made_.c_str(), TRUE);
}

RuntimeFolder::~RuntimeFolder() {
  if (made_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(made_, ignored);
}

RuntimeFolderState CheckRuntimeFolder() {
  RuntimeFolderState state;
  state.path = g_get_user_runtime_dir();
  std::string probe = state.path + "/.orvando-probe-XXXXXX";
  const int fd = g_mkstemp_full(probe.data(), O_WRONLY | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const std::vector<char> zeros(kProbeBytes, 0);
    for (std::size_t written = 0; written < zeros.size() && error == 0;) {
      const ssize_t step = write(fd, zeros.data() + written, zeros.size() - written);
      if (step > 0) {
        written += static_cast<std::size_t>(step);
      } else if (step == 0) {
        error = ENOSPC;
      } else if (errno != EINTR) {
        error = errno;
      }
    }
    if (close(fd) != 0 && error == 0) error = errno;
    g_unlink(probe.c_str());
  }
  state.error = error;
  if (error == ENOSPC || error == EDQUOT) {
    state.problem = RuntimeFolderState::Problem::kFull;
  } else if (error != 0) {
    state.problem = RuntimeFolderState::Problem::kNotWritable;
  }
  return state;
}

}  // namespace orvando
