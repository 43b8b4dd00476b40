/*
 * Gives each case random numbers that one seed can repeat, and judges from the process tree and
 * the test home how the program ran. SeededCase reads FaultSeed once and seeds its generator with
 * it, so a rerun draws the same numbers only if the draws come in the same order. SandboxProblem
 * answers in text, and ExpectWebProcessesConfined turns any text that isn't empty into a test
 * failure.
 */
#include "fault_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>

#include "process_tools.h"
#include "virtual_display.h"

extern char* program_invocation_name;

namespace orvando::testing {

unsigned FaultSeed() {
  if (const char* text = std::getenv("ORVANDO_FAULT_SEED"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    // strtoul sets errno on overflow but never clears it, so an old error would reject a good
    // seed.
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The whole text must be digits to its end: "12x" leaves end at the x and is refused.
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
  // The flush gets the seed out even if the case later crashes the process.
  std::cout << "[   SEED   ] " << seed_ << std::endl;
}

SeededCase::~SeededCase() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result()->Failed()) {
    std::cout << "[  RERUN   ] " << RerunCommand(seed_) << std::endl;
  }
}

int SeededCase::Between(int low, int high) {
  // Needs low <= high, so Pick must not be given an empty list.
  return std::uniform_int_distribution<int>(low, high)(random_);
}

std::string SandboxProblem(pid_t web_process, pid_t root) {
  // A bwrap at or above root does not count, since it would confine the whole program.
  for (pid_t pid = ParentPid(web_process); pid > 1 && pid != root; pid = ParentPid(pid)) {
    if (ProcessName(pid) == "bwrap") return {};
  }
  // "NSpid: 4711 2": the process is 4711 out here and 2 inside a namespace of its own.
  std::istringstream numbers(ProcessStatusField(web_process, "NSpid"));
  std::vector<std::string> ids{std::istream_iterator<std::string>(numbers),
                               std::istream_iterator<std::string>()};
  if (ids.size() >= 2) return {};
  if (!ProcessAlive(web_process)) {
    return "the web process " + std::to_string(web_process) + " is gone";
  }
  std::ostringstream out;
  out << "the web process " << web_process << " has no bwrap above it and shares the PID "
      << "namespace (NSpid:" << ProcessStatusField(web_process, "NSpid") << "); its ancestors:";
  for (pid_t pid = ParentPid(web_process); pid > 1; pid = ParentPid(pid)) {
    out << " " << pid << " " << ProcessName(pid) << ";";
    if (pid == root) break;
  }
  return out.str();
}

void ExpectWebProcessesConfined(pid_t root) {
  const std::vector<pid_t> web = WebProcesses(root);
  // Without this check an empty list would pass the loop below unseen.
  EXPECT_FALSE(web.empty()) << "no web process below " << root << "; its processes:\n"
                            << DescribeProcesses(DescendantPids(root));
  for (pid_t pid : web) {
    const std::string problem = SandboxProblem(pid, root);
    EXPECT_EQ(problem, "") << "the pages run outside the sandbox";
  }
}

std::vector<std::string> WrittenUnderHome() {
  VirtualDisplay* display = VirtualDisplay::Get();
  if (display == nullptr) return {"(no test home: the virtual display is not installed)"};
  // The slash keeps a sibling such as "run2" from matching "run".
  const std::string runtime = display->runtime_dir() + "/";
  std::vector<std::string> written;
  for (const std::string& file : display->FilesUnderHome()) {
    if (file.rfind(runtime, 0) != 0) written.push_back(file);
  }
  return written;
}

}  // namespace orvando::testing
