// Walks the program's fixed data (main menu, section catalogue, window definitions) and its
// pure helpers (mnemonics, twips, the ready-state rule, the fitting rule).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "errors.h"
#include "main_menu.h"
#include "mnemonic.h"
#include "ready_state.h"
#include "section_catalogue.h"
#include "suggestions_window.h"
#include "units.h"
#include "visualizer.h"

namespace orvando {
namespace {

// The letter is the single byte after the first "&", so "C&oncursos" gives "o". A caption with no
// "&", or with "&" as its last character, gives the null character. The npos test stands first
// because npos + 1 wraps round to 0 and would pass the size test.
char MnemonicOf(std::string_view caption) {
  const auto at = caption.find('&');
  return at == std::string_view::npos || at + 1 >= caption.size() ? '\0' : caption[at + 1];
}

// Captions are compared byte for byte, so the trailing space in "&Tv " and the accented letters
// count as part of the menu's data.
TEST(MainMenu, RowsStandInOrderWithTheirStoredCaptions) {
  const std::vector<std::pair<std::string, std::string>> expected{
      {"mnuTv", "&Tv "},
      {"mnuRadio", "&Radio"},
      {"mnuCalendario", "&Calendario "},
      {"mnuInformación", "&Info"},
      {"mnuOrvando", "&Orvando"},
      {"mnuSugerencias", "&Sugerencias"},
      {"mnuNovedades", "&Novedades"},
      {"mnuYoutube", "&Youtube "},
      {"mnuConcursos", "C&oncursos"},
      {"mnuBrokers", "&Brokers"},
      {"mnuRedes", "&Redes Sociales"},
      {"mnuSeparador", "-"},
      {"mnuCreditos", "&Créditos"},
      {"mnuExit", "&Salir"}};
  // A fatal check, because the loop indexes both tables by the same i and must not run past the
  // shorter one.
  ASSERT_EQ(kMainMenu.size(), expected.size());
  for (std::size_t i = 0; i < kMainMenu.size(); ++i) {
    // Order counts from one: the row at index 0 holds 1 and the last of the fourteen holds 14.
    EXPECT_EQ(kMainMenu[i].order, static_cast<int>(i + 1));
    EXPECT_EQ(kMainMenu[i].name, expected[i].first);
    EXPECT_EQ(kMainMenu[i].caption, expected[i].second);
  }
}

TEST(MainMenu, LevelsHandlersAndMnemonicsAreConsistent) {
  // Indexed directly by a row's level, 1 or 2, so slot 0 stays empty. Keeping the levels apart
  // lets "&Radio" in the bar and "&Redes Sociales" in the drop-down both use "R".
  std::set<char> letters[3];
  int drop_downs = 0;
  for (const MenuRow& row : kMainMenu) {
    SCOPED_TRACE(std::string(row.name));
    // Rows 6 to 13 form the one drop-down.
    EXPECT_EQ(row.level, row.order >= 6 && row.order <= 13 ? 2 : 1);
    // The drop-down's heading and the separator run no command, and the comparison below works
    // both ways: these two must have no handler and every other row must have one.
    const bool passive = row.name == "mnuOrvando" || row.name == "mnuSeparador";
    EXPECT_EQ(row.handler == nullptr, passive);
    // The separator's caption "-" has no mnemonic, so it must leave the loop before the fatal
    // check on the letter.
    if (row.name == "mnuSeparador") continue;
    const char letter = MnemonicOf(row.caption);
    ASSERT_NE(letter, '\0');
    // Letters of one level never repeat (case matters: "C&oncursos" takes its lower "o").
    EXPECT_TRUE(letters[row.level].insert(letter).second) << "letter " << letter;
    // The separator has been skipped by now, so the one passive row that can count here is the
    // heading of the drop-down.
    if (row.level == 1 && passive) ++drop_downs;
  }
  EXPECT_EQ(drop_downs, 1);
}

// "&" becomes GTK's "_", a doubled "&&" becomes one plain "&", and a plain "_" is doubled so that
// GTK shows it instead of taking it as a mark. A lone "&" at the end is still converted, and "<-"
// passes through without markup escaping.
TEST(Mnemonic, StoredCaptionsTurnIntoTheToolkitsForm) {
  const std::vector<std::pair<std::string, std::string>> cases{{"&Tv ", "_Tv "},
                                                               {"C&oncursos", "C_oncursos"},
                                                               {"&Créditos", "_Créditos"},
                                                               {"Tom && Jerry", "Tom & Jerry"},
                                                               {"a_b", "a__b"},
                                                               {"<-", "<-"},
                                                               {"&", "_"},
                                                               {"", ""}};
  for (const auto& [stored, gtk] : cases) EXPECT_EQ(ToMnemonic(stored), gtk) << stored;
}

TEST(SectionCatalogue, SevenWindowsWithTheirOwnStartPages) {
  std::set<std::string_view> names, paths, openers;
  for (const SectionRow& row : kSections) {
    SCOPED_TRACE(std::string(row.window));
    // insert() reports false in second for a value already in the set, so a duplicate fails at its
    // own row, under the trace that names the window.
    EXPECT_TRUE(names.insert(row.window).second);
    EXPECT_TRUE(paths.insert(row.start_path).second);
    EXPECT_TRUE(openers.insert(row.opened_by).second);
    // The prefix is 14 characters long. A shorter path fails the comparison without throwing,
    // since substr cuts the length to what is there.
    EXPECT_EQ(row.start_path.substr(0, 14), "/forex/Plimsa/");
    EXPECT_EQ(row.pane.left, 0);
    EXPECT_EQ(row.pane.top, 0);
    EXPECT_TRUE(row.forward_item == "mnuAdelante" || row.forward_item == "mnuProx" ||
                row.forward_item == "mnuProximo");
    EXPECT_TRUE(row.reload_item == "mnuRefresh" || row.reload_item == "mnuAct" ||
                row.reload_item == "mnuRefres");
    // Only the fixed window's reload item lacks the "r".
    EXPECT_EQ(row.reload_caption, row.window == "frmConcursos" ? "ActualizaWeb" : "ActualizarWeb");
    // Comparing two truth values checks both directions: frmConcursos must have the fixed border,
    // and no other window may have it.
    EXPECT_EQ(row.border == Border::FixedSingle, row.window == "frmConcursos");
    EXPECT_EQ(row.placement == Placement::SystemDefault,
              row.window == "frmCalendario" || row.window == "frmInformacion");
    // Every window is opened by an item of the main menu that has a command.
    bool found = false;
    // The name and the handler must match in the same row, so a section opened by the passive
    // heading or the separator would not be found.
    for (const MenuRow& item : kMainMenu) found |= item.name == row.opened_by && item.handler;
    EXPECT_TRUE(found) << row.opened_by;
  }
  EXPECT_EQ(names.size(), 7u);
  // Sent exactly as spelled: two all lower case, five with a capital.
  EXPECT_TRUE(paths.count("/forex/Plimsa/calendario.html"));
  EXPECT_TRUE(paths.count("/forex/Plimsa/informacion.html"));
  for (auto path :
       {"/forex/Plimsa/Brokers.html", "/forex/Plimsa/Concursos.html", "/forex/Plimsa/Redes.html",
        "/forex/Plimsa/Youtube.html", "/forex/Plimsa/Novedades.html"}) {
    EXPECT_TRUE(paths.count(path)) << path;
  }
  // No start page is one the main window or the suggestions window shows.
  for (auto other : {kMainWindow.start_path, kTvPath, kRadioPath, kSuggestions.path}) {
    EXPECT_FALSE(paths.count(other)) << other;
  }
}

// An inch is 1440 twips, so pixels are twips * dpi / 1440: 195 twips make 13 pixels at 96 dpi, and
// at 120 dpi 16.25, which becomes 16. Negative positions keep their sign, as -60 to -4 shows.
TEST(Geometry, TwipsBecomePixelsByTheScreensResolution) {
  struct Case {
    double twips, dpi;
    int pixels;
  };
  for (const Case& c : {Case{15, 96, 1}, Case{195, 96, 13}, Case{6195, 96, 413},
                        Case{9435, 96, 629}, Case{-60, 96, -4}, Case{6915, 96, 461},
                        Case{1440, 144, 144}, Case{195, 120, 16}, Case{0, 96, 0}}) {
    EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
  }
  EXPECT_FLOAT_EQ(PixelsToTwips(413, 96), 6195.0f);
}

// Each side is reduced and held at zero by itself: an outer size of 100 by 5000 gives 0 by 4805,
// not a width of -95.
TEST(Geometry, ThePaneIsTheOuterSizeLess195TwipsEachWay) {
  struct Case {
    float outer_w, outer_h, pane_w, pane_h;
  };
  for (const Case& c : {Case{7845, 8805, 7650, 8610}, Case{195, 195, 0, 0},
                        Case{100, 5000, 0, 4805}, Case{0, 0, 0, 0}}) {
    const PaneSize size = FitPane(c.outer_w, c.outer_h);
    EXPECT_FLOAT_EQ(size.width, c.pane_w);
    EXPECT_FLOAT_EQ(size.height, c.pane_h);
  }
}

TEST(Geometry, AFloatingPointFaultInTheFittingIsAnError) {
  for (float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    try {
      FitPane(bad, 1000);
      // Reached only when FitPane returns normally. It records the failure without leaving the
      // loop, so the other value is still tried.
      ADD_FAILURE() << "no error for " << bad;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), kErrorOverflow);
    }
  }
}

// States are checked as plain numbers: 1 while loading, 3 once committed, 4 when complete. The
// last path stops at 1 on purpose, to show that a new request clears an earlier 4.
TEST(ReadyState, EveryLoadPathAsTheEngineReportsItEndsInFour) {
  using T = ReadyStateTracker;
  // One engine event and the state expected right after it; what names the step in a failure
  // message.
  struct Step {
    const char* what;
    std::function<void(T&)> apply;
    std::int32_t state;
  };
  const auto request = Step{"navigate",
                            [](T& t) {
                              t.NavigationRequested();
                              t.AfterRequest(true);
                            },
                            1};
  const auto started = Step{"started", [](T& t) { t.Started(); }, 1};
  const auto committed = Step{"committed", [](T& t) { t.Committed(); }, 3};
  // Finished(false) completes a load that has committed or has failed uncancelled. After a
  // cancelled failure, or with nothing committed, the state stays 1, which is why some paths spell
  // out their own finished step instead of sharing this one.
  const auto finished = Step{"finished", [](T& t) { t.Finished(false); }, 4};
  const std::vector<std::pair<const char*, std::vector<Step>>> paths{
      {"a page, a 404, a reload", {request, started, committed, finished}},
      {"a redirect",
       {request, started, {"redirected", [](T& t) { t.Redirected(); }, 1}, committed, finished}},
      {"refused or unknown host",
       {request,
        started,
        {"load-failed", [](T& t) { t.Failed(false); }, 1},
        {"finished after load-failed", [](T& t) { t.Finished(false); }, 4}}},
      // The old load's FINISHED while the new one runs is not the end of the new one.
      {"a load replaced by the next",
       {request,
        {"old load-failed, cancelled", [](T& t) { t.Failed(true); }, 1},
        {"old finished", [](T& t) { t.Finished(true); }, 1},
        started,
        committed,
        finished}},
      // The other order the engine reports it in: the new load's first STARTED, then the old
      // load's end with loading off, then the new load from its start again.
      {"a load replaced by the next, reported after the new one started",
       {request,
        started,
        {"is-loading off", [](T& t) { t.LoadingChanged(false); }, 1},
        {"old load-failed, cancelled", [](T& t) { t.Failed(true); }, 1},
        {"old finished", [](T& t) { t.Finished(false); }, 1},
        {"is-loading on", [](T& t) { t.LoadingChanged(true); }, 1},
        started,
        committed,
        {"is-loading off", [](T& t) { t.LoadingChanged(false); }, 4}}},
      {"a killed web process",
       {request, started, committed, {"terminated", [](T& t) { t.ProcessTerminated(); }, 4}}},
      {"a fragment of the same page",
       {{"navigate, nothing loads",
         [](T& t) {
           t.NavigationRequested();
           // With false no engine event is awaited: the state goes to 4 within the call itself.
           t.AfterRequest(false);
         },
         4}}},
      // Loading turns off before anything committed: the replaced load's end, or a navigation
      // that loads nothing; only a later look with the engine idle makes it complete.
      {"a navigation that only turns loading off",
       {request,
        {"is-loading off", [](T& t) { t.LoadingChanged(false); }, 1},
        {"looked at again", [](T& t) { t.Settled(); }, 4}}},
      {"the replaced load ends after the request",
       {request,
        {"old finished", [](T& t) { t.Finished(false); }, 1},
        {"old is-loading off", [](T& t) { t.LoadingChanged(false); }, 1},
        started,
        committed,
        {"settle comes too late", [](T& t) { t.Settled(); }, 3},
        finished}},
      // A new navigation never inherits the previous page's completion.
      {"navigate after a complete page", {request, started, committed, finished, request}},
  };
  for (const auto& [name, steps] : paths) {
    // Each path gets a fresh tracker, so a commit or failure in one cannot affect the next; within
    // a path the steps build on each other.
    T tracker;
    for (const Step& step : steps) {
      step.apply(tracker);
      EXPECT_EQ(tracker.state(), step.state) << name << ": " << step.what;
    }
  }
}

}  // namespace
}  // namespace orvando
