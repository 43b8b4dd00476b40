// The bound of all the program's processes together, inside the test process: windows whose
// pages grow until together they would pass it, one after another or all at once. A sampler
// that reads every process's resident memory many times between two of the program's checks
// is the witness that the sum never passes the bound, and the windows' web processes tell
// which page went.
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include "engine_setup.h"
#include "fault_app.h"
#include "proc_info.h"
#include "section_window.h"

namespace orvando::testing {
namespace {

// The resident memory of the process in megabytes, as the program counts it; 0 once it is gone.
long ResidentMegabytes(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return 0;
  text[length] = '\0';
  long size = 0;
  long resident = 0;
  if (std::sscanf(text, "%ld %ld", &size, &resident) != 2) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// Sums the resident memory of the test process (the program's own) and of the engine's
// processes below it every few milliseconds, on a thread of its own, and keeps the largest sum.
class TotalSampler {
 public:
  TotalSampler() : thread_([this] { Run(); }) {}
  ~TotalSampler() {
    stop_ = true;
    thread_.join();
  }
  long now() const { return now_; }
  long most() const { return most_; }
  // Forgets the largest sum so far.
  void Restart() { most_ = now_.load(); }

 private:
  void Run() {
    std::vector<pid_t> engine;
    for (int round = 0; !stop_; ++round) {
      // The processes change far more rarely than their memory.
      if (round % 10 == 0) {
        engine.clear();
        for (pid_t pid : DescendantPids(getpid())) {
          if (ProcessName(pid).rfind("WebKit", 0) == 0) engine.push_back(pid);
        }
      }
      long sum = ResidentMegabytes(getpid());
      for (pid_t pid : engine) sum += ResidentMegabytes(pid);
      now_ = sum;
      most_ = std::max(most_.load(), sum);
      std::this_thread::sleep_for(5ms);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> now_{0};
  std::atomic<long> most_{0};
  std::thread thread_;
};

// Counts the ends of a pane's web process.
class ProcessEnds {
 public:
  explicit ProcessEnds(WebKitPane* pane) : view_(pane->view()) {
    handler_ = g_signal_connect(
        view_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, int, gpointer data) { ++*static_cast<int*>(data); }),
        &count_);
  }
  ~ProcessEnds() { g_signal_handler_disconnect(view_, handler_); }
  ProcessEnds(const ProcessEnds&) = delete;
  ProcessEnds& operator=(const ProcessEnds&) = delete;
  int count() const { return count_; }

 private:
  WebKitWebView* view_;
  gulong handler_ = 0;
  int count_ = 0;
};

// How the pages grow: one after another, each once the one before has its size, or all at
// once; and the share of the room left below the bound that each page takes, so that the last
// page (one after another) or all of them together (at once) would take the sum past it.
enum class Growth { kOneAfterAnother, kAllAtOnce };

struct CeilingCase {
  const char* name;
  Growth growth;
  int windows;
  double shares;  // the room below the bound, divided by each page's size
};

void PrintTo(const CeilingCase& c, std::ostream* out) { *out << c.name; }

class TotalMemoryBound : public FaultPagesTest,
                         public ::testing::WithParamInterface<CeilingCase> {};

TEST_P(TotalMemoryBound, IsACeilingThatThePageWhichPushesPastItMakesWayFor) {
  const CeilingCase& c = GetParam();
  constexpr long kBound = engine::kTotalMemoryLimitMegabytes;
  // Megabytes each page adds every tenth of a second.
  constexpr int kStep = 16;
  Visualizer& main = StartedMain();
  std::vector<WebKitPane*> panes{main.pane()};
  for (int i = 1; i < c.windows; ++i) {
    const PageWindow& window = PageWindows()[static_cast<std::size_t>(i - 1)];
    ReturnsWithin(20s, window.caption, [&] { (main.*(window.open))(); });
    auto* section = Window<SectionWindow>(window.slot);
    ASSERT_NE(section, nullptr) << window.caption;
    panes.push_back(section->pane());
  }
  TotalSampler sampler;
  // Every window on its start page, and the engine settled after it.
  PumpFor(2s);
  const long before = sampler.now();
  ASSERT_GT(before, 0);
  ASSERT_LT(before, kBound / 2) << "the windows alone take most of the bound";
  const long page = (static_cast<long>((kBound - before) / c.shares) / 8) * 8;
  std::cout << "[ CEILING  ] " << before << " MB before the pages grow, " << c.windows
            << " pages of " << page << " MB each, " << kStep * 10 << " MB/s each" << std::endl;
  // Left to themselves, the pages would take the sum well past the bound.
  ASSERT_GT(before + page * c.windows, kBound + 128);

  std::vector<std::unique_ptr<ProcessEnds>> ends;
  for (WebKitPane* pane : panes) ends.push_back(std::make_unique<ProcessEnds>(pane));
  auto grown = [&](int i) {
    return pages->RequestCount("/_fixtures/informe/crecida-" + std::to_string(i)) > 0;
  };
  sampler.Restart();
  for (int i = 0; i < c.windows; ++i) {
    const std::string address = pages->root() +
                                "/_fixtures/crecer.html?hasta=" + std::to_string(page) +
                                "&paso=" + std::to_string(kStep) + "&de=" + std::to_string(i);
    ReturnsWithin(20s, "the growing page " + std::to_string(i),
                  [&] { LoadInPane(panes[static_cast<std::size_t>(i)], address); });
    if (c.growth == Growth::kOneAfterAnother) {
      ASSERT_TRUE(
          PumpUntil([&] { return grown(i) || ends[static_cast<std::size_t>(i)]->count(); }, 60s))
          << "page " << i << " neither grew to its size nor lost its process";
    }
  }
  // Every page has its size, or has gone, and then some time passes with the survivors.
  const auto settled = [&] {
    for (int i = 0; i < c.windows; ++i) {
      if (!grown(i) && ends[static_cast<std::size_t>(i)]->count() == 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(PumpUntil(settled, 60s)) << "the pages did not settle";
  PumpFor(3s);
  const long most = sampler.most();
  std::cout << "[ CEILING  ] the sum reached " << most << " MB; processes ended per window:";
  for (const auto& end : ends) std::cout << " " << end->count();
  std::cout << std::endl;

  EXPECT_LE(most, kBound) << "the sum of the program's processes passed its bound";
  int windows_ended = 0;
  for (const auto& end : ends) windows_ended += end->count() > 0 ? 1 : 0;
  EXPECT_GE(windows_ended, 1) << "no page went, and yet the sum stayed below the bound";
  if (c.growth == Growth::kOneAfterAnother) {
    // The pages that came first had their size long before; the one growing then pushed.
    for (int i = 0; i + 1 < c.windows; ++i) {
      EXPECT_EQ(ends[static_cast<std::size_t>(i)]->count(), 0)
          << "page " << i << ", grown before, went for the page that pushed the sum past";
    }
  } else {
    // One page's going is room enough for the others.
    EXPECT_LT(windows_ended, c.windows) << "every page went";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TotalMemoryBound,
    ::testing::Values(CeilingCase{"FiveWindowsOneAfterAnother", Growth::kOneAfterAnother, 5, 4.5},
                      CeilingCase{"FourWindowsAllAtOnce", Growth::kAllAtOnce, 4, 3.5}),
    [](const ::testing::TestParamInfo<CeilingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
