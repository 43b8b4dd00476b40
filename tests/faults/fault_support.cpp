#include "fault_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>

#include "process_tools.h"
#include "virtual_display.h"

extern char* program_invocation_name;

namespace orvando::testing {
namespace {

std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  }
  return {};
}

// Reading the /proc files of a process that exits meanwhile fails, and the support library
// lets that failure out as an exception; a new pass no longer sees the process.
template <typename Read>
auto AcrossExits(Read read) {
  for (int pass = 1;; ++pass) {
    try {
      return read();
    } catch (const std::ios_base::failure&) {
      if (pass == 5) throw;
    }
  }
}

pid_t ParentOf(pid_t pid) {
  const std::string text = StatusField(pid, "PPid");
  return text.empty() ? 0 : static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

unsigned FaultSeed() {
  if (const char* text = std::getenv("ORVANDO_FAULT_SEED"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0') return static_cast<unsigned>(value);
    std::cerr << "ORVANDO_FAULT_SEED=" << text << " is not a number; a fresh seed is used\n";
  }
  return std::random_device{}();
}

std::string RerunCommand(unsigned seed) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = info ? std::string(info->test_suite_name()) + "." + info->name() : "*";
  return "ORVANDO_FAULT_SEED=" + std::to_string(seed) + " " + program_invocation_name +
         " --gtest_filter='" + filter + "'";
}

SeededCase::SeededCase() : seed_(FaultSeed()), random_(seed_) {
  std::cout << "[   SEED   ] " << seed_ << std::endl;
}

SeededCase::~SeededCase() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result()->Failed()) {
    std::cout << "[  RERUN   ] " << RerunCommand(seed_) << std::endl;
  }
}

int SeededCase::Between(int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random_);
}

std::vector<pid_t> ProcessesBelow(pid_t root) {
  return AcrossExits([root] { return DescendantPids(root); });
}

std::string NameOf(pid_t pid) {
  // Read with getline, which reports a failed read as the stream's state.
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<pid_t> WebProcesses(pid_t root) {
  std::vector<pid_t> result;
  for (pid_t pid : ProcessesBelow(root)) {
    // The kernel keeps 15 characters of the name: "WebKitWebProces".
    if (NameOf(pid).rfind("WebKitWebProces", 0) == 0) result.push_back(pid);
  }
  return result;
}

std::string SandboxProblem(pid_t web_process, pid_t root) {
  for (pid_t pid = ParentOf(web_process); pid > 1 && pid != root; pid = ParentOf(pid)) {
    if (NameOf(pid) == "bwrap") return {};
  }
  // "NSpid: 4711 2": the process is 4711 out here and 2 inside a namespace of its own.
  std::istringstream numbers(StatusField(web_process, "NSpid"));
  std::vector<std::string> ids{std::istream_iterator<std::string>(numbers),
                               std::istream_iterator<std::string>()};
  if (ids.size() >= 2) return {};
  if (!AcrossExits([web_process] { return ProcessAlive(web_process); })) {
    return "the web process " + std::to_string(web_process) + " is gone";
  }
  std::ostringstream out;
  out << "the web process " << web_process << " has no bwrap above it and shares the PID "
      << "namespace (NSpid:" << StatusField(web_process, "NSpid") << "); its ancestors:";
  for (pid_t pid = ParentOf(web_process); pid > 1; pid = ParentOf(pid)) {
    out << " " << pid << " " << NameOf(pid) << ";";
    if (pid == root) break;
  }
  return out.str();
}

void ExpectWebProcessesConfined(pid_t root) {
  const std::vector<pid_t> web = WebProcesses(root);
  EXPECT_FALSE(web.empty()) << "no web process below " << root << "; its processes:\n"
                            << DescribeProcesses(ProcessesBelow(root));
  for (pid_t pid : web) {
    const std::string problem = SandboxProblem(pid, root);
    EXPECT_EQ(problem, "") << "the pages run outside the sandbox";
  }
}

std::vector<std::string> WrittenUnderHome() {
  VirtualDisplay* display = VirtualDisplay::Get();
  if (display == nullptr) return {"(no test home: the virtual display is not installed)"};
  const std::string runtime = display->runtime_dir() + "/";
  std::vector<std::string> written;
  for (const std::string& file : display->FilesUnderHome()) {
    if (file.rfind(runtime, 0) != 0) written.push_back(file);
  }
  return written;
}

std::vector<pid_t> StillRunning(const std::vector<pid_t>& pids) {
  std::vector<pid_t> running;
  for (pid_t pid : pids) {
    if (AcrossExits([pid] { return ProcessAlive(pid); })) running.push_back(pid);
  }
  return running;
}

std::string DescribeProcesses(const std::vector<pid_t>& pids) {
  std::ostringstream out;
  for (pid_t pid : pids) {
    std::string line;
    try {
      line = ProcessCommandLine(pid).substr(0, 160);
    } catch (const std::ios_base::failure&) {
      line = "(gone)";
    }
    out << "  " << pid << " " << NameOf(pid) << ": " << line << "\n";
  }
  return out.str();
}

}  // namespace orvando::testing
