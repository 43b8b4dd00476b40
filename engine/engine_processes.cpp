#include "engine_processes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvando::engine {

namespace {

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

// The kernel's short name of the process: at most 15 characters ("WebKitWebProces").
std::string NameOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<EngineProcess> FindEngineProcesses() { return FindEngineProcesses(getpid()); }

std::vector<EngineProcess> FindEngineProcesses(pid_t root) {
  std::vector<EngineProcess> found;
  std::vector<pid_t> pending = ChildrenOf(root);
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    // The engine's own processes start none of their own; only the sandbox's wrappers lead on.
    const std::string name = NameOf(pid);
    if (name.rfind("WebKitWebProces", 0) == 0 || name.rfind("WebKitNetworkPr", 0) == 0) {
      found.push_back({pid, name.rfind("WebKitNetworkPr", 0) == 0});
      continue;
    }
    if (name.rfind("WebKit", 0) == 0) continue;
    for (pid_t child : ChildrenOf(pid)) pending.push_back(child);
  }
  return found;
}

bool ProcessEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return true;
  // The state follows the name, which is in parentheses and may hold any character.
  const auto name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ||
         text[name_end + 2] == 'Z' || text[name_end + 2] == 'X';
}

}  // namespace orvando::engine
