/*
 * Gives tests folders to work in and lists the files left there. TemporaryFolder ties a uniquely
 * named folder to an object's lifetime, PrivateHome lays out a home and returns the variables that
 * name its parts, and FilesBelow walks a tree. Making folders throws on failure, while removing
 * and listing them pass over filesystem errors.
 */
#include "folders.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace orvando::testing {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(const std::string& prefix, const std::string& parent) {
  const fs::path under = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
  std::string pattern = (under / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen characters over the X's in place, so pattern must be writable and
  // becomes the path only after success.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  if (keep_) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
  // A failed step sets error and ends the walk, keeping the files found so far; a missing dir
  // never enters the loop.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // symlink_status: a link is what was written, not whatever it points to.
    std::error_code status_error;
    if (fs::is_regular_file(it->symlink_status(status_error))) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::map<std::string, std::string> PrivateHome(const std::string& home) {
  const fs::path dir(home);
  std::map<std::string, std::string> variables{
      {"HOME", home},
      {"XDG_CONFIG_HOME", (dir / ".config").string()},
      {"XDG_DATA_HOME", (dir / ".local" / "share").string()},
      {"XDG_STATE_HOME", (dir / ".local" / "state").string()},
      {"XDG_CACHE_HOME", (dir / ".cache").string()},
      {"XDG_RUNTIME_DIR", (dir / ".runtime").string()}};
  for (const auto& [name, folder] : variables) {
    // Folders made only on the way, such as .local, are not in the map and keep the mode the umask
    // gives them.
    fs::create_directories(folder);
    // Set explicitly because create_directories applies the umask.
    fs::permissions(folder, name == "XDG_RUNTIME_DIR"
                                ? fs::perms::owner_all
                                : fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  }
  return variables;
}

}  // namespace orvando::testing
