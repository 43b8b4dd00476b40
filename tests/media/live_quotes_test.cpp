// Leaves the live-quotes page open in the main window for minutes, its feed pushing four
// events a second into the chart, and measures the memory of the program and its engine.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "fault_support.h"
#include "media_fixture.h"
#include "process_tools.h"
#include "visualizer.h"

namespace orvando::testing {
namespace {

// The chart holds a minute of points and is full after it; the engine's script heap takes
// another minute to find the size it then keeps.
constexpr auto kWarmUp = 2min;
constexpr auto kSoak = 5min;
constexpr double kGrowthAllowed = 0.05;

constexpr auto kLook = 1min;     // each figure is the median of a minute of readings
constexpr auto kEvery = 5s;

// The memory the program's own process and its engine's have taken for themselves (their
// anonymous and shared pages, not the libraries, whose share moves with whatever else runs on
// the machine), as the median of readings over a minute: the engine's script heap rises and
// falls between its collections.
long ProgramPss() {
  std::vector<long> looks;
  for (auto waited = 0s; waited < kLook; waited += kEvery) {
    std::vector<pid_t> pids = EngineProcesses(getpid());
    pids.push_back(getpid());
    looks.push_back(OwnPssKilobytes(pids));
    PumpFor(kEvery);
  }
  std::sort(looks.begin(), looks.end());
  return looks[looks.size() / 2];
}

TEST_F(MediaTest, LiveQuotesKeepArrivingForMinutesWithoutGrowingMemory) {
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_TRUE(Load(main->pane(), "/forex/Plimsa/cotizaciones.html"));
  PumpFor(kWarmUp);
  const double first_event = Reported("cotizaciones", "n");
  ASSERT_GE(first_event, 400) << "the page did not get the feed";
  const long before = ProgramPss();

  // The two minutes of readings lie five minutes apart.
  PumpFor(kSoak - kLook);
  const long after = ProgramPss();
  const double last_event = Reported("cotizaciones", "n");
  // From the first reading to the last: five minutes and one of readings.
  std::printf("Pss %ld kB after %lld s, %ld kB %lld s later (%+.2f %%); events %.0f to %.0f\n", before,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kWarmUp).count()), after,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSoak).count()),
              100.0 * (after - before) / before, first_event, last_event);
  // Four a second for five minutes, less what a loaded machine may hold back.
  EXPECT_GE(last_event - first_event, 0.8 * 4 * 360);
  EXPECT_LT(after, before * (1 + kGrowthAllowed)) << "from " << before << " kB to " << after << " kB";
  EXPECT_EQ(Evaluate(main->pane(), "String(grafico.data.datasets[0].data.length)"), "240");
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
