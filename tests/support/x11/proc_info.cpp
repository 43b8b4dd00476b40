#include "proc_info.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "engine_processes.h"

namespace orvando::testing {
namespace {

// A process that ends while its /proc file is read makes the read fail (ESRCH); it reads as
// an empty file, as for a process that is gone already.
std::string ReadWholeFile(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

// The fields of /proc/<pid>/stat that follow the command name. The name sits between the first
// '(' and the last ')' and may itself hold blanks and parentheses, so the fields are only
// counted after the last ')'. Element 0 is the state, element 1 the parent's pid, and so on.
std::optional<std::vector<std::string>> StatFields(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> fields{std::istream_iterator<std::string>(rest),
                                  std::istream_iterator<std::string>()};
  if (fields.size() < 13) return std::nullopt;
  return fields;
}

std::vector<pid_t> AllPids() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long value = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && value > 0)
      pids.push_back(static_cast<pid_t>(value));
  }
  closedir(proc);
  return pids;
}

}  // namespace

std::vector<pid_t> DescendantPids(pid_t root) {
  std::unordered_multimap<pid_t, pid_t> children;
  for (pid_t pid : AllPids()) {
    const auto fields = StatFields(pid);
    if (!fields) continue;
    children.emplace(static_cast<pid_t>(std::stol((*fields)[1])), pid);
  }
  std::vector<pid_t> result;
  std::deque<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.front();
    pending.pop_front();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      result.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return result;
}

bool ProcessAlive(pid_t pid) { return pid > 0 && !engine::ProcessEnded(pid); }

std::vector<pid_t> StillRunning(const std::vector<pid_t>& pids) {
  std::vector<pid_t> running;
  for (pid_t pid : pids) {
    if (ProcessAlive(pid)) running.push_back(pid);
  }
  return running;
}

pid_t ParentPid(pid_t pid) {
  const auto fields = StatFields(pid);
  return fields ? static_cast<pid_t>(std::stol((*fields)[1])) : 0;
}

std::string ProcessName(pid_t pid) {
  std::string name = ReadWholeFile("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string ProcessCommandLine(pid_t pid) {
  std::string line = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
  while (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  return line;
}

std::string ProcessStatusField(pid_t pid, const std::string& field) {
  std::istringstream lines(ReadWholeFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  }
  return {};
}

std::string DescribeProcesses(const std::vector<pid_t>& pids) {
  std::ostringstream out;
  for (pid_t pid : pids) {
    out << "  " << pid << " " << ProcessName(pid) << ": " << ProcessCommandLine(pid).substr(0, 160)
        << "\n";
  }
  return out.str();
}

long PssKilobytes(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t pid : pids) {
    const std::string base = "/proc/" + std::to_string(pid);
    // The rollup holds one line per kind of total; only the line named exactly "Pss:" is the
    // whole, the Pss_Anon, Pss_File and Pss_Shmem lines split it up again. Kernels without the
    // rollup list every mapping in smaps, where the "Pss:" lines add up to the same whole.
    std::string text = ReadWholeFile(base + "/smaps_rollup");
    if (text.empty()) text = ReadWholeFile(base + "/smaps");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 4, "Pss:") == 0) total += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  return total;
}

long OwnPssKilobytes(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
      for (const char* field : {"Pss_Anon:", "Pss_Shmem:"}) {
        const std::size_t length = std::char_traits<char>::length(field);
        if (line.compare(0, length, field) == 0) {
          total += std::strtol(line.c_str() + length, nullptr, 10);
        }
      }
    }
  }
  return total;
}

double CpuSeconds(const std::vector<pid_t>& pids) {
  const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (pid_t pid : pids) {
    const auto fields = StatFields(pid);
    if (!fields) continue;
    // Fields 14 and 15 of the stat line: user and system time in clock ticks.
    total += (std::stod((*fields)[11]) + std::stod((*fields)[12])) / ticks_per_second;
  }
  return total;
}

std::vector<std::string> MappedFiles(pid_t pid) {
  std::vector<std::string> files;
  std::istringstream lines(ReadWholeFile("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(lines, line);) {
    // The path is the last field, and the only one that starts with a slash.
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    if (std::find(files.begin(), files.end(), path) == files.end())
      files.push_back(std::move(path));
  }
  return files;
}

std::vector<pid_t> WebProcesses(pid_t root) {
  std::vector<pid_t> found;
  for (const engine::EngineProcess& process : engine::FindEngineProcesses(root)) {
    if (!process.network) found.push_back(process.pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<pid_t> NetworkProcesses(pid_t root) {
  std::vector<pid_t> found;
  for (const engine::EngineProcess& process : engine::FindEngineProcesses(root)) {
    if (process.network) found.push_back(process.pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<pid_t> EngineProcesses(pid_t root) {
  std::vector<pid_t> result;
  for (pid_t pid : DescendantPids(root)) {
    const std::string name = ProcessName(pid);
    if (name.find("WebKit") != std::string::npos || name == "bwrap" || name == "xdg-dbus-proxy" ||
        ProcessCommandLine(pid).find("WebKit") != std::string::npos) {
      result.push_back(pid);
    }
  }
  return result;
}

}  // namespace orvando::testing
