// Drives the pane's recovery rules with a scripted clock: each case is a list of faults,
// the person's input and clock readings, and what the pane is told to do at each.
#include "recovery.h"

#include "scripted_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace orvando {
namespace {

using R = PageRecovery;

struct Script : ScriptedClock<R::Clock> {
  R recovery;
  // The next attempt's time, in milliseconds from the start, or -1 for none.
  long long Deadline() const { return FromStart(recovery.Deadline()); }
  // Fails for want of the site at ms, then runs the attempt when it is due; the attempt's time.
  long long FailAndAttempt(long long ms) {
    recovery.Unreachable(At(ms));
    const long long due = Deadline();
    EXPECT_GE(due, ms);
    EXPECT_FALSE(recovery.AttemptDue(At(due - 1)));
    EXPECT_TRUE(recovery.AttemptDue(At(due)));
    return due;
  }
};

using RecoveryCase = ScriptCase<Script>;

class RecoveryRules : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryRules, Hold) {
  Script s;
  GetParam().run(s);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, RecoveryRules,
    ::testing::Values(
        // A page that died is loaded again once; dying again within the minute, the notice.
        RecoveryCase{"ADeadPageIsLoadedOnceThenTheNoticeShows",
                     [](Script& s) {
                       EXPECT_EQ(s.recovery.Died(s.At(0)), R::AfterDeath::kReload);
                       EXPECT_EQ(s.recovery.Died(s.At(59999)), R::AfterDeath::kNotice);
                       // The notice's own process dying keeps the notice.
                       EXPECT_EQ(s.recovery.Died(s.At(59999)), R::AfterDeath::kNotice);
                     }},
        RecoveryCase{"ADeathAMinuteAfterTheReloadIsLoadedAgain",
                     [](Script& s) {
                       EXPECT_EQ(s.recovery.Died(s.At(0)), R::AfterDeath::kReload);
                       EXPECT_EQ(s.recovery.Died(s.At(60000)), R::AfterDeath::kReload);
                       EXPECT_EQ(s.recovery.Died(s.At(60001)), R::AfterDeath::kNotice);
                     }},
        RecoveryCase{"ANavigationForgetsTheDeathsOfThePageBefore",
                     [](Script& s) {
                       EXPECT_EQ(s.recovery.Died(s.At(0)), R::AfterDeath::kReload);
                       s.recovery.NewNavigation();
                       EXPECT_EQ(s.recovery.Died(s.At(10)), R::AfterDeath::kReload);
                     }},
        // The first attempt within five seconds, then growing pauses up to thirty.
        RecoveryCase{"AttemptsBackOffUpToThirtySeconds",
                     [](Script& s) {
                       std::vector<long long> pauses;
                       long long at = 0;
                       for (int i = 0; i < 7; ++i) {
                         const long long due = s.FailAndAttempt(at);
                         pauses.push_back(due - at);
                         at = due + 50;  // the attempt fails a moment later
                       }
                       EXPECT_LE(pauses.front(), 5000);
                       for (std::size_t i = 1; i < pauses.size(); ++i) {
                         EXPECT_GE(pauses[i], pauses[i - 1]) << "pause " << i;
                         EXPECT_LE(pauses[i], 30000) << "pause " << i;
                       }
                       EXPECT_EQ(pauses.back(), 30000);
                     }},
        // Two failures reported for one attempt schedule one attempt; it runs once.
        RecoveryCase{"AttemptsNeverStack",
                     [](Script& s) {
                       s.recovery.Unreachable(s.At(0));
                       const long long first = s.Deadline();
                       s.recovery.Unreachable(s.At(500));
                       EXPECT_EQ(s.Deadline(), first);
                       EXPECT_TRUE(s.recovery.AttemptDue(s.At(first)));
                       EXPECT_FALSE(s.recovery.AttemptDue(s.At(first + 100000)));
                       EXPECT_EQ(s.Deadline(), -1);
                       EXPECT_TRUE(s.recovery.Retrying());
                     }},
        // Input in the window holds an attempt back until the person has let it be.
        RecoveryCase{"ThePersonsInputHoldsTheAttemptBack",
                     [](Script& s) {
                       s.recovery.Unreachable(s.At(0));
                       const long long due = s.Deadline();
                       s.recovery.PersonActed(s.At(due - 100));
                       EXPECT_FALSE(s.recovery.AttemptDue(s.At(due)));
                       const long long quiet = due - 100 + R::kQuietAfterInput.count();
                       EXPECT_EQ(s.Deadline(), quiet);
                       s.recovery.PersonActed(s.At(quiet - 1));
                       EXPECT_FALSE(s.recovery.AttemptDue(s.At(quiet)));
                       EXPECT_TRUE(s.recovery.AttemptDue(s.At(quiet - 1 + 3000)));
                     }},
        RecoveryCase{"ABusyEngineHoldsTheAttemptBack",
                     [](Script& s) {
                       s.recovery.Unreachable(s.At(0));
                       const long long due = s.Deadline();
                       s.recovery.Postpone(s.At(due + 500));
                       EXPECT_FALSE(s.recovery.AttemptDue(s.At(due)));
                       EXPECT_EQ(s.Deadline(), due + 500);
                       // Never earlier than it was.
                       s.recovery.Postpone(s.At(1));
                       EXPECT_EQ(s.Deadline(), due + 500);
                       EXPECT_TRUE(s.recovery.AttemptDue(s.At(due + 500)));
                       // Nothing to hold back.
                       s.recovery.Postpone(s.At(100000));
                       EXPECT_EQ(s.Deadline(), -1);
                     }},
        RecoveryCase{"ANetworkChangeBringsTheAttemptForward",
                     [](Script& s) {
                       s.recovery.Unreachable(s.At(0));
                       s.recovery.NetworkChanged(s.At(300));
                       EXPECT_EQ(s.Deadline(), 300);
                       EXPECT_TRUE(s.recovery.AttemptDue(s.At(300)));
                       // A change during the attempt: its failure is followed at once.
                       s.recovery.NetworkChanged(s.At(400));
                       s.recovery.Unreachable(s.At(500));
                       EXPECT_EQ(s.Deadline(), 500);
                     }},
        RecoveryCase{"ANetworkChangeWithNothingToRetryDoesNothing",
                     [](Script& s) {
                       s.recovery.NetworkChanged(s.At(0));
                       EXPECT_EQ(s.Deadline(), -1);
                       s.recovery.Unreachable(s.At(100));
                       EXPECT_GT(s.Deadline(), 100);
                     }},
        RecoveryCase{"ThePageShownEndsTheAttemptsAndTheNextFailureStartsAfresh",
                     [](Script& s) {
                       s.FailAndAttempt(0);
                       s.FailAndAttempt(3000);
                       s.recovery.Unreachable(s.At(20000));
                       s.recovery.Shown();
                       EXPECT_EQ(s.Deadline(), -1);
                       EXPECT_FALSE(s.recovery.Retrying());
                       s.recovery.Unreachable(s.At(30000));
                       EXPECT_EQ(s.Deadline(), 30000 + R::kRetryPauses[0].count());
                     }},
        RecoveryCase{"ANavigationOrADeathEndsThePendingAttempt",
                     [](Script& s) {
                       s.recovery.Unreachable(s.At(0));
                       s.recovery.NewNavigation();
                       EXPECT_EQ(s.Deadline(), -1);
                       s.recovery.Unreachable(s.At(10));
                       s.recovery.Died(s.At(20));
                       EXPECT_EQ(s.Deadline(), -1);
                       EXPECT_FALSE(s.recovery.AttemptDue(s.At(100000)));
                     }},
        // The question to the web process: one at a time, stuck when unanswered for long.
        RecoveryCase{"AnUnansweredQuestionMakesTheProcessStuck",
                     [](Script& s) {
                       EXPECT_TRUE(s.recovery.ProbeDue(s.At(0)));
                       s.recovery.ProbeSent(s.At(0));
                       EXPECT_FALSE(s.recovery.ProbeDue(s.At(5000)));
                       EXPECT_FALSE(s.recovery.Stuck(s.At(999)));
                       EXPECT_TRUE(s.recovery.Stuck(s.At(1000)));
                       s.recovery.ProbeAnswered(s.At(1500));
                       EXPECT_FALSE(s.recovery.Stuck(s.At(1500)));
                       EXPECT_FALSE(s.recovery.ProbeDue(s.At(2499)));
                       EXPECT_TRUE(s.recovery.ProbeDue(s.At(2500)));
                       s.recovery.ProbeSent(s.At(2500));
                       s.recovery.ProcessGone();
                       EXPECT_FALSE(s.recovery.Stuck(s.At(9000)));
                       EXPECT_TRUE(s.recovery.ProbeDue(s.At(9000)));
                     }},
        // A page's dialog holds its process: the question out then, or the next one sent,
        // waits for the person and makes nothing stuck; the one after counts again.
        RecoveryCase{"AQuestionHeldByAPagesDialogMakesNothingStuck",
                     [](Script& s) {
                       s.recovery.ProbeSent(s.At(0));
                       s.recovery.ProbeExcused();
                       EXPECT_FALSE(s.recovery.Stuck(s.At(60000)));
                       s.recovery.ProbeAnswered(s.At(60000));
                       s.recovery.ProbeSent(s.At(61000));
                       EXPECT_TRUE(s.recovery.Stuck(s.At(62000)));
                       s.recovery.ProbeAnswered(s.At(62000));
                       s.recovery.ProbeExcused();
                       s.recovery.ProbeSent(s.At(63000));
                       EXPECT_FALSE(s.recovery.Stuck(s.At(90000)));
                       s.recovery.ProbeAnswered(s.At(90000));
                       s.recovery.ProbeSent(s.At(91000));
                       EXPECT_TRUE(s.recovery.Stuck(s.At(92000)));
                     }}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace orvando
