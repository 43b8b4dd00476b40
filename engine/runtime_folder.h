#pragma once

#include <string>
#include <string_view>

namespace orvando {

// The folder in memory where the toolkit and the engine keep their sockets, locks and the
// sandbox's notes while the program runs. Without one, GLib would fall back to a folder under
// the home, and the program writes nothing there. When the session gives none, this makes a
// private one (mode 0700, in the system's temporary folder) for the program and the engine's
// processes, and removes it when it goes, after removing the ones earlier runs left behind.
// Made before the toolkit starts, it lives as long as the program.
class RuntimeFolder {
 public:
  RuntimeFolder();
  ~RuntimeFolder();
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  // The folder this made, empty when the session's own is used.
  const std::string& made() const { return made_; }

 private:
  std::string made_;
};

// Whether the engine can start its processes in the runtime folder, as far as the folder goes:
// the sandbox writes a note there for every web process it starts, and without it no page
// ever comes (the window waits for its bound, then shows nothing). Known before the engine
// starts, the program can say why it cannot run instead.
struct RuntimeFolderState {
  enum class Problem { kNone, kFull, kNotWritable };
  Problem problem = Problem::kNone;
  std::string path;
  int error = 0;  // what the failed write reported
};

// Writes a small file in the runtime folder and removes it at once.
RuntimeFolderState CheckRuntimeFolder();

// Makes the folder parent/orvando-kindXXXXXX (mode 0700) for this run, kind being "data-" or the
// like, and marks it as the run's: a lock on a file in it, which the system lets go when the
// process ends, however it ends. Returns the folder, or an empty string when none could be made.
std::string MakeRunFolder(const std::string& parent, std::string_view kind);

// Removes the run folders in parent of runs that ended without their own end (killed, or ended
// by the toolkit at once when its display went) and so left them behind: those whose mark no
// process holds, whatever their kind. A folder without the mark is not a run's, and stays.
void RemoveLeftRunFolders(const std::string& parent);

}  // namespace orvando
