#include "runtime_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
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

}  // namespace

RuntimeFolder::RuntimeFolder() {
  const char* session = g_getenv("XDG_RUNTIME_DIR");
  if (session != nullptr && *session != '\0') return;
  std::string pattern = std::string(g_get_tmp_dir()) + "/orvando-XXXXXX";
  // g_mkdtemp makes the folder with mode 0700.
  if (g_mkdtemp(pattern.data()) == nullptr) return;
  made_ = pattern;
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
