/*
 * Reads what the benchmarks need about processes from text files under /proc. Most answers come
 * out of a process's stat file, split into fields; the name and the memory have files of their
 * own. The files are opened anew on each call, so a process that has gone gives empty text, which
 * the callers turn into an empty name, a zero or a false.
 */
#include "proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace orvando::bench {

namespace {

// Files in /proc report no useful size, so this reads on until the end of the file. An error
// halfway ends it too, and what was read so far is returned.
std::string Read(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// The fields after the command name, which may hold blanks and parentheses: element 0 is
// the state, 1 the parent, 11 and 12 the user and system time in ticks.
std::vector<std::string> StatFields(pid_t pid) {
  const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
  // The last parenthesis is the one that ends the name: for "12 (a) b) S 1" the first would leave
  // "b)" as the state.
  const auto close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  while (rest >> field) fields.push_back(field);
  return fields;
}

}  // namespace

std::vector<pid_t> Descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      // Leaves out entries that are not wholly a number, such as "self" or "cpuinfo".
      if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
      const auto fields = StatFields(static_cast<pid_t>(pid));
      if (fields.size() < 2) continue;
      children.emplace(static_cast<pid_t>(std::atol(fields[1].c_str())), static_cast<pid_t>(pid));
    }
    closedir(proc);
  }
  std::vector<pid_t> result;
  // One pass over /proc has filed each process under its parent; from here the walk needs no more
  // reads.
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      result.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return result;
}

std::vector<pid_t> Tree(pid_t root) {
  std::vector<pid_t> pids = Descendants(root);
  pids.insert(pids.begin(), root);
  return pids;
}

bool Alive(pid_t pid) {
  const auto fields = StatFields(pid);
  // A zombie keeps its stat file until its parent collects it, so the state decides, not the file
  // alone.
  return !fields.empty() && fields[0] != "Z" && fields[0] != "X" && fields[0] != "x";
}

std::string Name(pid_t pid) {
  std::string name = Read("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

long PssKb(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t pid : pids) {
    // Only the line named exactly "Pss:" is the whole; Pss_Anon and the others split it.
    const std::string rollup = Read("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::istringstream lines(rollup);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 4, "Pss:") == 0) total += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  return total;
}

double CpuSeconds(pid_t pid) {
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const auto fields = StatFields(pid);
  // Index 12 needs 13 fields. With 100 ticks a second, 150 user and 50 system ticks give 2.0
  // seconds.
  if (fields.size() < 13) return 0;
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

double CpuSeconds(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) total += CpuSeconds(pid);
  return total;
}

}  // namespace orvando::bench
