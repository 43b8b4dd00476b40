// Drives the ready-state tracker's rules that depend on time with a scripted clock: each case
// is a list of engine events and clock readings, and what the pane is told to do at each.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ready_state.h"
#include "scripted_clock.h"

namespace orvando {
namespace {

using T = ReadyStateTracker;

// The tracker and its clock.
struct Script : ScriptedClock<T::Clock> {
  T tracker;
  // The next deadline, in milliseconds from the start, or -1 for none.
  long long Deadline() const { return FromStart(tracker.Deadline()); }
};

void Navigate(Script& s) {
  s.tracker.NewNavigation();
  s.tracker.NavigationRequested();
  s.tracker.AfterRequest(true);
}

using TimedCase = ScriptCase<Script>;

class TimedRules : public ::testing::TestWithParam<TimedCase> {};

TEST_P(TimedRules, Hold) {
  Script s;
  GetParam().run(s);
}

INSTANTIATE_TEST_SUITE_P(
    Tracker, TimedRules,
    ::testing::Values(
        // A navigation that loads nothing (a fragment of the same page) only turns loading
        // off: it is complete once the engine is still idle a moment later, not before.
        TimedCase{"IdleEngineSettlesAfterTheDelay",
                  [](Script& s) {
                    Navigate(s);
                    s.tracker.LoadingChanged(false);
                    s.tracker.EngineStopped(s.At(0));
                    EXPECT_EQ(s.Deadline(), 100);
                    EXPECT_FALSE(s.tracker.Due(s.At(99), false));
                    EXPECT_EQ(s.tracker.state(), T::kLoading);
                    EXPECT_FALSE(s.tracker.Due(s.At(100), false));
                    EXPECT_EQ(s.tracker.state(), T::kComplete);
                    EXPECT_EQ(s.Deadline(), -1);
                  }},
        // The old load's end comes first and the new load starts within the delay: the
        // look a moment later finds the engine loading, and the wait goes on.
        TimedCase{"ReplacingLoadKeepsTheWait",
                  [](Script& s) {
                    Navigate(s);
                    s.tracker.Finished(false);
                    s.tracker.EngineStopped(s.At(0));
                    s.tracker.Started();
                    EXPECT_FALSE(s.tracker.Due(s.At(100), true));
                    EXPECT_EQ(s.tracker.state(), T::kLoading);
                    s.tracker.Committed();
                    s.tracker.Finished(false);
                    s.tracker.EngineStopped(s.At(300));
                    EXPECT_EQ(s.tracker.state(), T::kComplete);
                    EXPECT_EQ(s.Deadline(), -1) << "a complete load needs no second look";
                  }},
        // The document's connection broke and the engine left the load hanging: the pane
        // is told to stop it once the delay has passed, and only then.
        TimedCase{"CutShortDocumentIsStoppedAfterTheDelay",
                  [](Script& s) {
                    Navigate(s);
                    s.tracker.Started();
                    s.tracker.Committed();
                    s.tracker.DocumentCutShort(s.At(1000));
                    EXPECT_EQ(s.Deadline(), 1200);
                    EXPECT_FALSE(s.tracker.Due(s.At(1199), true));
                    EXPECT_TRUE(s.tracker.Due(s.At(1200), true));
                    EXPECT_EQ(s.Deadline(), -1);
                  }},
        // The engine ended the cut-short load by itself: nothing to stop.
        TimedCase{"CutShortDocumentTheEngineEndedIsLeftAlone",
                  [](Script& s) {
                    Navigate(s);
                    s.tracker.Started();
                    s.tracker.Committed();
                    s.tracker.DocumentCutShort(s.At(0));
                    s.tracker.Failed(false);
                    s.tracker.Finished(false);
                    EXPECT_FALSE(s.tracker.Due(s.At(200), false));
                    EXPECT_EQ(s.tracker.state(), T::kComplete);
                  }},
        // A new document, or a new navigation, is never stopped for an older one's cut, and
        // an older navigation's second look does not end the new one's wait.
        TimedCase{"NewDocumentOrNavigationForgetsTheOldRules",
                  [](Script& s) {
                    Navigate(s);
                    s.tracker.Started();
                    s.tracker.Committed();
                    s.tracker.DocumentCutShort(s.At(0));
                    s.tracker.DocumentChanged();
                    EXPECT_EQ(s.Deadline(), -1);
                    s.tracker.DocumentCutShort(s.At(10));
                    s.tracker.LoadingChanged(false);
                    Navigate(s);
                    s.tracker.EngineStopped(s.At(20));
                    Navigate(s);
                    EXPECT_EQ(s.Deadline(), -1);
                    EXPECT_FALSE(s.tracker.Due(s.At(500), true));
                    EXPECT_EQ(s.tracker.state(), T::kLoading);
                  }},
        // The process died before it began the navigation: made again once, and a second
        // death ends the wait.
        TimedCase{"DeathBeforeTheStartRetriesOnce",
                  [](Script& s) {
                    Navigate(s);
                    EXPECT_TRUE(s.tracker.Terminated(false));
                    EXPECT_EQ(s.tracker.state(), T::kLoading);
                    EXPECT_FALSE(s.tracker.Terminated(false)) << "one retry is pending already";
                    EXPECT_TRUE(s.tracker.TakeRetry());
                    s.tracker.NavigationRequested();
                    s.tracker.AfterRequest(true);
                    EXPECT_FALSE(s.tracker.Terminated(false));
                    EXPECT_EQ(s.tracker.state(), T::kComplete);
                  }},
        // A newer navigation replaces the pending retry.
        TimedCase{"NewerNavigationCancelsTheRetry",
                  [](Script& s) {
                    Navigate(s);
                    EXPECT_TRUE(s.tracker.Terminated(false));
                    Navigate(s);
                    EXPECT_FALSE(s.tracker.TakeRetry());
                  }},
        // Ended by the program, or after the load began: the wait ends, nothing is retried.
        TimedCase{"OtherDeathsEndTheWait",
                  [](Script& s) {
                    Navigate(s);
                    EXPECT_FALSE(s.tracker.Terminated(true));
                    EXPECT_EQ(s.tracker.state(), T::kComplete);
                    Navigate(s);
                    s.tracker.Started();
                    EXPECT_FALSE(s.tracker.Terminated(false));
                    EXPECT_EQ(s.tracker.state(), T::kComplete);
                  }},
        // A stuck process during a load is ended and the navigation made once more; stuck
        // again, it is only ended. A complete page is left alone; a new navigation may be
        // retried again.
        TimedCase{"StuckProcessDuringALoad",
                  [](Script& s) {
                    Navigate(s);
                    s.tracker.Started();
                    s.tracker.Committed();
                    s.tracker.Finished(false);
                    EXPECT_EQ(s.tracker.Unresponsive(), T::Stuck::kLeave);
                    Navigate(s);
                    EXPECT_EQ(s.tracker.Unresponsive(), T::Stuck::kEndAndRetry);
                    s.tracker.NavigationRequested();
                    s.tracker.AfterRequest(true);
                    EXPECT_EQ(s.tracker.Unresponsive(), T::Stuck::kEnd);
                    Navigate(s);
                    EXPECT_EQ(s.tracker.Unresponsive(), T::Stuck::kEndAndRetry);
                  }},
        // The pane's own load (a dead page loaded again, a site asked again) holds no wait:
        // the state stays complete through all its events, a death in it retries nothing,
        // and the next navigation is tracked as any.
        TimedCase{"AQuietLoadStaysComplete",
                  [](Script& s) {
                    Navigate(s);
                    s.tracker.Failed(false);
                    s.tracker.Finished(false);
                    ASSERT_EQ(s.tracker.state(), T::kComplete);
                    s.tracker.QuietRequested();
                    for (auto event : {&T::Started, &T::Redirected, &T::Committed}) {
                      (s.tracker.*event)();
                      EXPECT_EQ(s.tracker.state(), T::kComplete);
                    }
                    s.tracker.Finished(true);
                    s.tracker.LoadingChanged(true);
                    EXPECT_EQ(s.tracker.state(), T::kComplete);
                    EXPECT_EQ(s.tracker.Deadline(), std::nullopt);
                    EXPECT_FALSE(s.tracker.Terminated(false));
                    EXPECT_EQ(s.tracker.Unresponsive(), T::Stuck::kLeave);
                    Navigate(s);
                    EXPECT_EQ(s.tracker.state(), T::kLoading);
                    s.tracker.Started();
                    s.tracker.Committed();
                    EXPECT_EQ(s.tracker.state(), T::kInteractive);
                  }}),
    [](const ::testing::TestParamInfo<TimedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvando
