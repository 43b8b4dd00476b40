// Plays the sample site's video, live channel, radio, embedded player and calendar widget in
// the program's real windows on a virtual display, and measures what a person would see and
// hear: pixels of the pane over time, the media's own clock as the page reports it to the
// test server, and the samples that reach the test's own sound server.
#include <gdkmm/window.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media_fixture.h"
#include "section_window.h"
#include "visualizer.h"

namespace orvando::testing {
namespace {

// The tones the generated media carry: the television programme's and the radio's.
constexpr double kTvTone = 440;
constexpr double kRadioTone = 523;
// A tone counts as playing above this level (full scale is about 1; the media play at half
// of it), and as gone below the lower one.
constexpr double kPlaying = 0.05;
constexpr double kSilent = 0.005;

struct Programme {
  const char* name;
  const char* path;
  const char* report;    // what the page reports its media element under
  const char* selector;  // the element that draws the pictures
};

void PrintTo(const Programme& p, std::ostream* out) { *out << p.name; }

constexpr Programme kProgrammes[] = {
    {"File", "/forex/Plimsa/tv.html", "tv", "#emision"},
    {"LivePlaylist", "/forex/Plimsa/tv-directo.html", "directo", "#directo"},
};

class Playback : public MediaTest, public ::testing::WithParamInterface<Programme> {};

TEST_P(Playback, FramesChangeAndTheClockAdvancesInTheMainWindow) {
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  // Shown as Tv shows its page, to be watched and heard at once.
  main->pane()->ShowNextPage(Shown::kToBeHeard);
  ASSERT_TRUE(Load(main->pane(), GetParam().path));
  const std::string from = GetParam().report;
  ASSERT_TRUE(ReportReaches(from, "t", 0.5, 20s))
      << "the media never played; last report: "
      << (server->Reports(from).empty() ? "none" : server->Reports(from).back()) << " / "
      << Evaluate(main->pane(),
                  "(function(){var v=document.querySelector('" + std::string(GetParam().selector) +
                      "');return "
                      "[v.paused,v.readyState,v.networkState,v.currentTime,v.duration,v.muted,v."
                      "volume,document.visibilityState,document.hidden].join(',')})()");
  const double t0 = Reported(from, "t");
  GdkPixbuf* before = Grab(main->pane(), GetParam().selector);
  ASSERT_NE(before, nullptr);
  PumpFor(2s);
  ASSERT_TRUE(ReportReaches(from, "t", t0 + 1.5, 5s))
      << "clock at " << Reported(from, "t") << " from " << t0;
  EXPECT_EQ(Reported(from, "rs"), 4) << "HAVE_ENOUGH_DATA";
  // On a loaded machine the pane may draw the next pictures a moment after the clock moved:
  // looked at again for a few seconds before it counts as still.
  double changed = 0;
  PumpUntil(
      [&] {
        GdkPixbuf* after = Grab(main->pane(), GetParam().selector);
        changed = Changed(before, after);
        if (after) g_object_unref(after);
        return changed > 0.01;
      },
      5s);
  EXPECT_GT(changed, 0.01) << "the pictures in the pane did not move";
  g_object_unref(before);
}

INSTANTIATE_TEST_SUITE_P(Tv, Playback, ::testing::ValuesIn(kProgrammes),
                         [](const auto& info) { return std::string(info.param.name); });

class Sound : public MediaTest {
 protected:
  // Records a second of the sink and gives the levels of the two programmes' tones.
  std::pair<double, double> Levels() {
    const auto samples = sound->Record(1000ms);
    return {ToneLevel(samples, kTvTone), ToneLevel(samples, kRadioTone)};
  }
  bool RadioPlays() {
    return PumpUntil([&] { return Levels().second > kPlaying; }, 20s);
  }
};

TEST_F(Sound, RadioReachesTheSoundServerAndStopsWhenTvReplacesIt) {
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  const auto chosen = std::chrono::steady_clock::now();
  main->mnuRadio_Click();
  ASSERT_TRUE(RadioPlays()) << "no radio at the sink; streams: " << sound->Streams() << ", error "
                            << Reported("radio", "error");
  std::printf("The radio reached the sink %lld ms after it was chosen\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - chosen)
                                         .count()));
  EXPECT_GT(LoudShare(sound->Record(1000ms)), 0.5);
  // The web process kept the media plugins' registry where the program put it, in the
  // runtime folder that its sandbox shares, so the next web process of the run finds it.
  EXPECT_TRUE(std::filesystem::exists(VirtualDisplay::Get()->runtime_dir() +
                                      "/orvando-gstreamer/registry.bin"));

  main->mnuTv_Click();
  ASSERT_TRUE(PumpUntil([&] { return Levels().first > kPlaying; }, 20s))
      << "the television is silent";
  PumpFor(500ms);
  const auto [tv, radio] = Levels();
  EXPECT_GT(tv, kPlaying);
  EXPECT_LT(radio, kSilent) << "the radio goes on after the page was left";
}

TEST_F(Sound, StopsWhenTheWindowCloses) {
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  // Another window keeps the program, and the web process the windows share, running.
  main->mnuInformación_Click();
  ASSERT_NE(Window<SectionWindow>("frmInformacion"), nullptr);
  main->mnuRadio_Click();
  ASSERT_TRUE(RadioPlays());
  main->close();
  PumpFor(1s);
  ASSERT_FALSE(app->ended());
  EXPECT_LT(Levels().second, kSilent) << "the radio goes on after its window closed";
}

TEST_F(MediaTest, EmbeddedPlayerFromAnotherHostLoadsAndPlays) {
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  main->mnuYoutube_Click();
  auto* window = Window<SectionWindow>("frmYoutube");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil(
      [&] { return window->get_visible() && !server->Reports("reproductor").empty(); }, 20s));
  // The player waits for a click, as embedded players do; the click goes through the pane
  // into the other host's frame.
  PumpFor(500ms);
  ClickElement(window->pane(), "#reproductor");
  ASSERT_TRUE(ReportReaches("reproductor", "t", 1.0, 20s)) << "the embedded player never played";
  EXPECT_EQ(server->OtherHostRequestCount("/videos/reproductor.html"), 1);
  EXPECT_GE(server->OtherHostRequestCount("/forex/Plimsa/media/tv.webm"), 1);
  const double t0 = Reported("reproductor", "t");
  EXPECT_TRUE(ReportReaches("reproductor", "t", t0 + 1.0, 5s));
  // The frame of the other host is drawn in the pane at a player's size.
  EXPECT_GT(Reported("reproductor-ventana", "w"), 200);
}

// The site's own cookie and the one the other host's player sets in its frame last as long
// as the run, in memory: none of them is ever written to a file.
TEST_F(MediaTest, CookiesOfTheSiteAndOfTheEmbeddedPlayerStayInMemory) {
  Started();
  Window<Visualizer>("Visualizer")->mnuYoutube_Click();
  auto* window = Window<SectionWindow>("frmYoutube");
  ASSERT_NE(window, nullptr);
  const auto reported = [&](const std::string& from, std::size_t count) {
    return PumpUntil([&] { return server->Reports(from).size() >= count; }, 20s);
  };
  ASSERT_TRUE(reported("canal-cookie", 1) && reported("reproductor-cookie", 1));
  EXPECT_EQ(server->Reports("canal-cookie")[0], "antes=-&despues=canal=visto");
  // Inicio loads the page and its player again, in the same run.
  window->mnuHome_Click();
  ASSERT_TRUE(reported("canal-cookie", 2) && reported("reproductor-cookie", 2));
  EXPECT_EQ(server->Reports("canal-cookie")[1], "antes=canal=visto&despues=canal=visto");
  // The player keeps its cookie in its own host's frame, as the video platform's player does.
  EXPECT_EQ(server->Reports("reproductor-cookie")[1],
            "antes=reproductor=visto&despues=reproductor=visto");

  std::vector<std::string> keeping;
  for (const std::string& file : VirtualDisplay::Get()->FilesUnderHome()) {
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (content.find("visto") != std::string::npos) keeping.push_back(file);
  }
  EXPECT_EQ(keeping, std::vector<std::string>{}) << "a cookie reached a file";
}

TEST_F(MediaTest, CalendarWidgetFromAnotherHostShowsAndRefreshesItsRows) {
  Started();
  Window<Visualizer>("Visualizer")->mnuCalendario_Click();
  ASSERT_NE(Window<SectionWindow>("frmCalendario"), nullptr);
  ASSERT_TRUE(ReportReaches("calendario-filas", "n", 2, 20s))
      << "the widget did not refresh its rows";
  EXPECT_EQ(Reported("calendario-filas", "filas"), 4);
  EXPECT_EQ(server->OtherHostRequestCount("/widgets/calendario.html"), 1);
  EXPECT_GE(server->OtherHostRequestCount("/_live/calendario"), 2);
}

// The widget measures its box once, at its load, while the window is still hidden: it must
// find the pane at its design size then, not an empty box.
TEST_F(MediaTest, CalendarWidgetIsLaidOutAtTheDesignSizeWhileItsWindowIsHidden) {
  Started();
  Window<Visualizer>("Visualizer")->mnuCalendario_Click();
  // The page and the widget tell their viewport at their load event.
  const auto at_load = [&](const std::string& from) {
    std::string found;
    for (const auto& r : server->Reports(from)) {
      if (r.starts_with("fase=carga")) found = r;
    }
    return found;
  };
  ASSERT_TRUE(PumpUntil(
      [&] { return !at_load("calendario").empty() && !at_load("calendario-widget").empty(); },
      20s));
  // frmCalendario's pane: 17115 x 11655 twips, 1141 x 777 pixels at 96 dpi.
  EXPECT_EQ(at_load("calendario"), "fase=carga&h=777&w=1141");
  // The widget's frame takes the page's width less its margins, and a fixed height.
  const std::string widget = at_load("calendario-widget");
  EXPECT_EQ(widget.find("&w=0"), std::string::npos) << widget;
  EXPECT_EQ(widget.find("&h=0"), std::string::npos) << widget;
}

// A page whose streams never end is complete when its document is: the wait for it ends
// long before the bound.
struct EndlessPage {
  const char* name;
  const char* path;
  const char* unanswered;  // a request of the page's that the server never answers, if any
};
void PrintTo(const EndlessPage& p, std::ostream* out) { *out << p.name; }
constexpr EndlessPage kEndless[] = {
    {"EventStream", "/forex/Plimsa/cotizaciones.html", nullptr},
    {"LivePlaylist", "/forex/Plimsa/tv-directo.html", nullptr},
    {"LongPoll", "/_fixtures/sondeo.html", "/_fixtures/sondeo-avisos"},
};

class EndlessStreams : public MediaTest, public ::testing::WithParamInterface<EndlessPage> {};

TEST_P(EndlessStreams, PageIsCompleteWhenItsDocumentIs) {
  if (GetParam().unanswered) server->Hang(GetParam().unanswered);
  Started();
  auto* main = Window<Visualizer>("Visualizer");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Load(main->pane(), GetParam().path, 40s));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, 10s) << "the wait lasted "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                         << " ms: it ran to the bound";
  EXPECT_EQ(Evaluate(main->pane(), "document.readyState"), "complete");
  if (GetParam().unanswered) {
    EXPECT_EQ(server->Waiting(GetParam().unanswered), 1) << "the poll is not pending";
  }
}

INSTANTIATE_TEST_SUITE_P(Live, EndlessStreams, ::testing::ValuesIn(kEndless),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
