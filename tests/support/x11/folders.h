#pragma once

// Folders of the tests' and the benchmarks' own: a temporary folder that goes with its object,
// the files a program left below a folder, and a private home with every XDG folder inside it.

#include <map>
#include <string>
#include <vector>

namespace orvando::testing {

// A folder of its own, named after prefix with six random characters, made by mkdtemp (so of
// mode 0700) under the system's temporary folder (TMPDIR, or /tmp) or under parent when one is
// given, and removed with everything in it when the object goes, unless Keep was called.
class TemporaryFolder {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  explicit TemporaryFolder(const std::string& prefix, const std::string& parent = "");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }
  // Leaves the folder and what it holds in place when the object goes, for a look after a
  // failed run.
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Every regular file below dir, as sorted absolute paths; a link counts as a file of its own,
// whatever it points to. Empty when dir does not exist.
std::vector<std::string> FilesBelow(const std::string& dir);

// Makes home (and its parents) a home folder with every XDG folder inside it, where a freedesktop
// program looks for them, the runtime folder (.runtime) of mode 0700, and returns the variables
// that point a program at them: HOME and the XDG_*_HOME and XDG_RUNTIME_DIR variables. A program
// given them finds nothing of any other home and writes nowhere else.
std::map<std::string, std::string> PrivateHome(const std::string& home);

}  // namespace orvando::testing
