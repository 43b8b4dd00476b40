// When a page may be heard, inside the test process: the site's television at once, another
// host's frame and a page reached by a link only after the person's click, measured at a sound
// server of the case's own; the suite's own server is the witness of what the players tried.
#include <memory>

#include "page_policy_fixture.h"
#include "sound_case.h"

namespace orvando::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Sound, measured at a sound server of the case's own.

// The tone of the generated television programme, and the levels that count as playing and as
// silence (full scale is about 1; the media play at half of it).
constexpr double kTvTone = 440;
constexpr double kPlaying = 0.05;
constexpr double kSilent = 0.005;

struct SoundCase {
  const char* name;
  const char* page;   // loaded by the program in the main window's pane
  const char* link;   // followed with a click, when the sound is on a page reached by a link
  const char* from;   // what the programme's reports are called
  const char* click;  // where the person clicks to hear it
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

class SoundAfterClick : public WithSoundServer<PagePolicyTest>,
                        public ::testing::WithParamInterface<SoundCase> {
 protected:
  double Tone() { return ToneLevel(sound->Record(1000ms), kTvTone); }
};

TEST_P(SoundAfterClick, TvPlaysAtOnceAndTheOtherSoundWaitsForAClick) {
  const SoundCase& c = GetParam();
  Visualizer& main = StartedMain();
  // The site's television, chosen from the menu, is heard at once.
  ReturnsWithin(20s, "Tv", [&] { main.mnuTv_Click(); });
  ASSERT_TRUE(PumpUntil([&] { return Tone() > kPlaying; }, 20s)) << "the television is silent";

  ReturnsWithin(20s, c.page, [&] { LoadInPane(main.pane(), Page(c.page)); });
  if (c.link) {
    ClickElement(main.pane(), c.link);
    ASSERT_TRUE(PumpUntil([&] { return main.pane()->Uri() != Page(c.page); }, 10s));
  }
  const std::string from = c.from;
  ASSERT_TRUE(PumpUntil(
      [&] { return Reported(from + "-solo-suena") + Reported(from + "-solo-retenido") > 0; }, 20s))
      << "the programme never tried to play";
  EXPECT_EQ(Reported(from + "-solo-suena"), 0) << "it played with sound before any click";
  EXPECT_EQ(Reported(from + "-solo-retenido"), 1);
  const double before = Tone();
  EXPECT_LT(before, kSilent) << "heard before any click";

  PumpFor(500ms);
  ClickElement(main.pane(), c.click);
  EXPECT_TRUE(PumpUntil([&] { return Reported(from + "-clic-suena") > 0; }, 10s))
      << "the person's click did not let it play";
  EXPECT_TRUE(PumpUntil([&] { return Tone() > kPlaying; }, 20s)) << "silent after the click";
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundAfterClick,
                         ::testing::Values(SoundCase{"AnotherHostsFrame", "sonido-otro-sitio.html",
                                                     nullptr, "marco", "#marco"},
                                           SoundCase{"APageReachedByALink", "sonido-enlace.html",
                                                     "#enlace", "destino", "h1"}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
