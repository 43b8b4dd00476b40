#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

namespace orvando {

// How a pane comes back from its page's faults, driven by the caller's clock: a web process
// that stopped answering, a page that died, a site that could not be reached. The pane tells
// it what happened and when, asks for the next deadline, wakes then and asks what is due.
class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  // A page that dies again within this time of being loaded again after a death is not loaded
  // a third time: the pane shows its notice instead.
  static constexpr Millis kDeathWindow{60000};

  // How long after a failure for want of the site the page is asked for again: the n-th
  // attempt waits the n-th pause, and every later one the last. A network change reported by
  // the system brings the pending attempt forward to that moment.
  static constexpr Millis kRetryPauses[] = {Millis{2000}, Millis{4000}, Millis{8000}, Millis{15000},
                                            Millis{30000}};
  // An attempt never starts within this time of the person's last press, key or scroll in the
  // window: it waits until the person has let it be that long.
  static constexpr Millis kQuietAfterInput{3000};

  // How often the pane asks its web process for a sign of life while a page is shown, and how
  // long an unanswered question may be out before the process counts as stuck. The engine's
  // own verdict comes only after a navigation or a key has waited three seconds for it; a
  // command to a window whose page loops should not wait at all.
  static constexpr Millis kProbeEvery{1000};
  static constexpr Millis kProbeAnswerWithin{1000};

  // A navigation of the program's or the person's: what came before no longer counts, neither
  // the deaths of an earlier page nor its pending attempt.
  void NewNavigation() {
    reloaded_at_.reset();
    passing_retried_ = false;
    attempt_at_.reset();
    attempts_ = 0;
    attempt_out_ = false;
  }

  enum class AfterDeath { kReload, kNotice };
  // The page's web process died (crashed, ended for its memory, or stuck and ended). The first
  // time the page is loaded again; when it dies again within kDeathWindow of that, the pane
  // shows its notice. A pending attempt for an unreachable site goes with the page.
  AfterDeath Died(Clock::time_point now) {
    attempt_at_.reset();
    attempt_out_ = false;
    if (reloaded_at_ && now - *reloaded_at_ < kDeathWindow) return AfterDeath::kNotice;
    reloaded_at_ = now;
    return AfterDeath::kReload;
  }

  // The load failed in a way that passes by itself (the engine's network process ended under
  // it, or the engine failed within): true the first time for a navigation, when the pane
  // loads the page again; a second such failure is the page's and is shown.
  bool RetryPassingFailure() { return !std::exchange(passing_retried_, true); }

  // The page could not be had for want of the site (refused, no such host, timed out): the
  // next attempt is scheduled, unless one is already waiting.
  void Unreachable(Clock::time_point now) {
    attempt_out_ = false;
    if (attempt_at_) return;
    const std::size_t count = std::size(kRetryPauses);
    const Millis pause = kRetryPauses[std::min(attempts_, count - 1)];
    attempt_at_ = network_changed_ ? now : now + pause;
    network_changed_ = false;
  }
  // The page the navigation asked for was committed: attempts end.
  void Shown() {
    attempt_at_.reset();
    attempt_out_ = false;
    attempts_ = 0;
    network_changed_ = false;
  }
  // The system reports a change of its network: a waiting attempt is due at once; an attempt
  // under way is followed, if it fails, by another at once.
  void NetworkChanged(Clock::time_point now) {
    if (attempt_at_) {
      attempt_at_ = std::min(*attempt_at_, now);
    } else if (attempt_out_) {
      network_changed_ = true;
    }
  }
  // The engine is busy with the pane (its error page, say): a due attempt waits until then.
  void Postpone(Clock::time_point until) {
    if (attempt_at_) attempt_at_ = std::max(*attempt_at_, until);
  }
  // The person pressed, typed or scrolled in the window.
  void PersonActed(Clock::time_point now) { acted_at_ = now; }
  // True while an attempt is scheduled or under way.
  bool Retrying() const { return attempt_at_.has_value() || attempt_out_; }

  // The earliest time an attempt wants to be looked at, if any.
  std::optional<Clock::time_point> Deadline() const {
    if (!attempt_at_) return std::nullopt;
    if (acted_at_) return std::max(*attempt_at_, *acted_at_ + kQuietAfterInput);
    return attempt_at_;
  }
  // True when the pane is to ask for the page again now. The attempt is then under way until
  // the page is shown or fails again.
  bool AttemptDue(Clock::time_point now) {
    const auto due = Deadline();
    if (!due || *due > now) return false;
    attempt_at_.reset();
    attempt_out_ = true;
    ++attempts_;
    return true;
  }

  // The question to the web process. Sent when ProbeDue says so; answered or given up when
  // the process goes.
  bool ProbeDue(Clock::time_point now) const {
    return !probe_sent_at_ && (!probe_answered_at_ || now - *probe_answered_at_ >= kProbeEvery);
  }
  void ProbeSent(Clock::time_point now) {
    probe_sent_at_ = now;
    probe_excused_ = excuse_next_;
    excuse_next_ = false;
  }
  void ProbeAnswered(Clock::time_point now) {
    probe_sent_at_.reset();
    probe_answered_at_ = now;
    probe_excused_ = false;
  }
  // The page raised a script dialog, which holds its process until the program answers it:
  // the question out now, or else the next one, waits for that answer and never makes the
  // process stuck.
  void ProbeExcused() {
    if (probe_sent_at_) {
      probe_excused_ = true;
    } else {
      excuse_next_ = true;
    }
  }
  // The web process went: the question to it went too.
  void ProcessGone() {
    probe_sent_at_.reset();
    probe_answered_at_.reset();
    probe_excused_ = false;
    excuse_next_ = false;
  }
  // True when the question has been out for longer than kProbeAnswerWithin.
  bool Stuck(Clock::time_point now) const {
    return probe_sent_at_ && !probe_excused_ && now - *probe_sent_at_ >= kProbeAnswerWithin;
  }

 private:
  std::optional<Clock::time_point> reloaded_at_;
  bool passing_retried_ = false;
  std::optional<Clock::time_point> attempt_at_;
  std::size_t attempts_ = 0;
  bool attempt_out_ = false;
  bool network_changed_ = false;
  std::optional<Clock::time_point> acted_at_;
  std::optional<Clock::time_point> probe_sent_at_;
  std::optional<Clock::time_point> probe_answered_at_;
  bool probe_excused_ = false;
  bool excuse_next_ = false;
};

}  // namespace orvando
