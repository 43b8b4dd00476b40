// The time from a person's click on a player to its sound, in the program's real windows, at a
// sound server of the test's own: a page whose frame from another host tried to play with sound
// as it loaded (the engine refused it), and the sample site's video channel, whose player from
// another host plays only once clicked. The refusal must not hold the sound back after the
// click, however long the page has been open.
#include <chrono>
#include <cstdio>

#include "fault_app.h"
#include "section_window.h"
#include "sound_case.h"

#ifndef ORVANDO_FAULT_PAGES_DIR
#error "ORVANDO_FAULT_PAGES_DIR names the folder of this suite's own pages"
#endif

namespace orvando::testing {
namespace {

// The tone of the players' video, and the level above which it counts as playing.
constexpr double kTvTone = 440;
constexpr double kPlaying = 0.05;

struct ClickCase {
  const char* name;
  // Shows the player: a page of this suite's in the main window, or a section window's start
  // page; the pane it is in.
  const char* page;
  const char* section;
  const char* click;  // the element the person clicks
  const char* ready;  // what the page reports once its player is there
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class ClickSound : public WithSoundServer<FaultPagesTest>,
                   public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickSound, APlayerClickedAfterThePageWasOpenTenSecondsSoundsAtOnce) {
  const ClickCase& c = GetParam();
  Visualizer& main = StartedMain();
  WebKitPane* pane = main.pane();
  if (c.section) {
    ReturnsWithin(20s, c.section, [&] { main.mnuYoutube_Click(); });
    auto* window = Window<SectionWindow>(c.section);
    ASSERT_NE(window, nullptr);
    pane = window->pane();
  } else {
    ReturnsWithin(20s, c.page, [&] { LoadInPane(pane, pages->root() + "/_fixtures/" + c.page); });
  }
  const std::string ready = c.ready;
  ASSERT_TRUE(PumpUntil(
      [&] {
        return !server->Reports(ready).empty() ||
               pages->RequestCount("/_fixtures/informe/" + ready) > 0;
      },
      20s))
      << "the player never loaded in its frame";
  ToneWatch watch(*sound, kTvTone, kPlaying);
  PumpFor(10s);
  ASSERT_TRUE(watch.Listening()) << "the recorder never delivered";
  ASSERT_FALSE(watch.HeardAfter(ToneWatch::Clock::now() - 8s)) << "heard before the click";

  const auto clicked = ToneWatch::Clock::now();
  ClickElement(pane, c.click);
  std::optional<ToneWatch::Clock::time_point> heard;
  PumpUntil(
      [&] {
        heard = watch.HeardAfter(clicked);
        return heard.has_value();
      },
      20s);
  ASSERT_TRUE(heard) << "no sound within 20 s of the click";
  const double seconds = std::chrono::duration<double>(*heard - clicked).count();
  // For the log: the figure itself is the bench's.
  std::printf("[  SOUND    ] %s: heard %.2f s after the click\n", c.name, seconds);
  // The fault held the sound back for about as long as the page had been open (ten seconds
  // here), the media's clock standing at 0 meanwhile.
  EXPECT_LT(seconds, 5.0) << "the sound came about as late as the page was old";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ClickSound,
    ::testing::Values(ClickCase{"AFrameThatTriedToPlay", "sonido-otro-sitio.html", nullptr,
                                "#marco", "marco-solo-retenido"},
                      ClickCase{"TheVideoChannelsPlayer", nullptr, "frmYoutube", "#reproductor",
                                "reproductor"}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
