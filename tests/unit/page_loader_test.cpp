// Drives the page loader with a scripted pane and a scripted event source: every pass of
// event processing and every state read lands in one trace, so the order of the loader's
// steps, its nesting and its way out are checked exactly, without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.h"
#include "page_loader.h"

namespace orvando {
namespace {

using Trace = std::vector<std::string>;

class ScriptedPane : public Pane {
 public:
  ScriptedPane(std::string name, Trace& trace) : name_(std::move(name)), trace_(trace) {}

  // The states the next reads return; the last one repeats.
  void Script(std::deque<std::int32_t> states) { states_ = std::move(states); }
  void FailNavigate(std::exception_ptr e) { navigate_error_ = e; }
  void FailRead(std::exception_ptr e) { read_error_ = e; }

  void Navigate(const std::string& address) override {
    trace_.push_back(name_ + " navigate " + address);
    if (navigate_error_) std::rethrow_exception(navigate_error_);
  }
  std::int32_t ReadyState() const override {
    if (read_error_) std::rethrow_exception(read_error_);
    const std::int32_t state = states_.empty() ? 0 : states_.front();
    if (states_.size() > 1) states_.pop_front();
    trace_.push_back(name_ + " read " + std::to_string(state));
    return state;
  }
  bool GoBack() override { throw std::logic_error("not expected: GoBack"); }
  bool GoForward() override { throw std::logic_error("not expected: GoForward"); }
  void Refresh() override { throw std::logic_error("not expected: Refresh"); }
  void Width(float) override { throw std::logic_error("not expected: Width"); }
  void Height(float) override { throw std::logic_error("not expected: Height"); }

 private:
  std::string name_;
  Trace& trace_;
  mutable std::deque<std::int32_t> states_;
  std::exception_ptr navigate_error_;
  std::exception_ptr read_error_;
};

// Each pass may run one handler, as a window event chosen meanwhile would. Time is scripted
// too: each sleeping pass takes a set time, and wakes at the deadline it was given if that
// comes first, as a real sleep with a timer would.
class ScriptedEvents : public EventSource {
 public:
  explicit ScriptedEvents(Trace& trace) : trace_(trace) {}

  void EachWaitTakes(std::chrono::milliseconds step) { step_ = step; }

  // The handler that the given pass (counted from 1 over both kinds) runs.
  void At(int pass, std::function<void()> handler) {
    handlers_.push_back({pass, std::move(handler)});
  }
  void EndAt(int pass) {
    At(pass, [this] { ending_ = true; });
  }

  void ProcessPending() override { Pass("pending"); }
  void WaitForEvents() override {
    throw std::logic_error("not expected: a wait without a deadline");
  }
  void WaitForEventsUntil(Clock::time_point deadline) override {
    deadlines_.push_back(Since(deadline));
    now_ = std::min(now_ + step_, std::max(now_, deadline));
    Pass("wait");
  }
  Clock::time_point Now() const override { return now_; }
  bool Ending() const override { return ending_; }

  int passes() const { return passes_; }
  // The deadline each sleeping pass was given, and the time now, from the start of the script.
  const std::vector<std::chrono::milliseconds>& deadlines() const { return deadlines_; }
  std::chrono::milliseconds elapsed() const { return Since(now_); }

 private:
  static std::chrono::milliseconds Since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::time_point{});
  }

  void Pass(const char* kind) {
    const int pass = ++passes_;
    trace_.push_back(kind);
    for (auto& [at, handler] : handlers_) {
      if (at == pass && handler) {
        auto run = std::move(handler);
        handler = nullptr;
        run();
      }
    }
    if (passes_ > 1000) throw std::logic_error("the wait does not end");
  }

  Trace& trace_;
  std::vector<std::pair<int, std::function<void()>>> handlers_;
  int passes_ = 0;
  bool ending_ = false;
  std::chrono::milliseconds step_{0};
  Clock::time_point now_{};
  std::vector<std::chrono::milliseconds> deadlines_;
};

struct StateCase {
  const char* name;
  std::deque<std::int32_t> states;
  Trace expected;
};

class LoaderStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(LoaderStates, WaitsUntilTheFirstReadOfFour) {
  Trace trace;
  ScriptedEvents events(trace);
  auto pane = std::make_shared<ScriptedPane>("A", trace);
  pane->Script(GetParam().states);
  LoadPage(pane, "http://sitio.example/p.html", events);
  EXPECT_EQ(trace, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoaderStates,
    ::testing::Values(
        // Complete by the end of step 2: two passes of event processing and one read.
        StateCase{"CompleteAtOnce",
                  {4},
                  {"A navigate http://sitio.example/p.html", "pending", "pending", "A read 4"}},
        // Interactive is not complete; every value but 4 goes on waiting, and the waiting
        // passes sleep until an event comes instead of spinning.
        StateCase{"InteractiveKeepsWaiting",
                  {1, 3, 3, 4},
                  {"A navigate http://sitio.example/p.html", "pending", "pending", "A read 1",
                   "wait", "A read 3", "wait", "A read 3", "wait", "A read 4"}},
        StateCase{
            "OddStatesKeepWaiting",
            {0, 2, -1, 5, 4},
            {"A navigate http://sitio.example/p.html", "pending", "pending", "A read 0", "wait",
             "A read 2", "wait", "A read -1", "wait", "A read 5", "wait", "A read 4"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, NestedWaitsEndInReverseOrderOfTheirStart) {
  Trace trace;
  ScriptedEvents events(trace);
  auto outer = std::make_shared<ScriptedPane>("A", trace);
  auto inner = std::make_shared<ScriptedPane>("B", trace);
  // A is complete from its first read on; B needs three reads.
  outer->Script({1, 4});
  inner->Script({1, 1, 4});
  events.At(3, [&] {
    LoadPage(inner, "b", events);
    trace.push_back("inner returned");
  });
  LoadPage(outer, "a", events);
  trace.push_back("outer returned");

  const Trace expected{"A navigate a", "pending", "pending", "A read 1",
                       "wait",  // the pass that runs the nested command
                       "B navigate b", "pending", "pending", "B read 1", "wait", "B read 1", "wait",
                       "B read 4", "inner returned",
                       // the outer wait goes on with the rest of its pass, and ends at once
                       "A read 4", "outer returned"};
  EXPECT_EQ(trace, expected);
}

TEST(Loader, TwoWaitsOnOnePaneBothEndOnTheLastPage) {
  Trace trace;
  ScriptedEvents events(trace);
  auto pane = std::make_shared<ScriptedPane>("A", trace);
  pane->Script({1, 1, 1, 4});
  events.At(3, [&] {
    LoadPage(pane, "tv", events);
    trace.push_back("tv returned");
  });
  LoadPage(pane, "radio", events);
  trace.push_back("radio returned");

  // No second navigation to the radio page: the pane shows what was asked for last.
  const Trace expected{"A navigate radio", "pending", "pending",  "A read 1",    "wait",
                       "A navigate tv",    "pending", "pending",  "A read 1",    "wait",
                       "A read 1",         "wait",    "A read 4", "tv returned", "A read 4",
                       "radio returned"};
  EXPECT_EQ(trace, expected);
}

TEST(Loader, APaneGoneDuringItsWaitEndsTheWaitWithoutTouchingIt) {
  Trace trace;
  ScriptedEvents events(trace);
  auto pane = std::make_shared<ScriptedPane>("A", trace);
  pane->Script({1});
  std::weak_ptr<Pane> watch = pane;
  // The window is closed during the second waiting pass; its pane goes with it.
  events.At(4, [&] { pane.reset(); });
  LoadPage(watch, "a", events);
  const Trace expected{"A navigate a", "pending",  "pending", "A read 1",
                       "wait",         "A read 1", "wait"};
  EXPECT_EQ(trace, expected);
  EXPECT_TRUE(watch.expired());
}

TEST(Loader, AGonePaneIsNotNavigated) {
  Trace trace;
  ScriptedEvents events(trace);
  std::weak_ptr<Pane> gone;
  LoadPage(gone, "a", events);
  EXPECT_TRUE(trace.empty());
}

TEST(Loader, EndingTheProgramAbandonsEveryWaitAtOnce) {
  Trace trace;
  ScriptedEvents events(trace);
  auto outer = std::make_shared<ScriptedPane>("A", trace);
  auto inner = std::make_shared<ScriptedPane>("B", trace);
  outer->Script({1});
  inner->Script({1});
  events.At(4, [&] {
    LoadPage(inner, "b", events);
    trace.push_back("inner returned");
  });
  // The exit command, chosen inside the inner wait.
  events.EndAt(7);
  LoadPage(outer, "a", events);
  const Trace expected{"A navigate a", "pending", "pending", "A read 1", "wait", "A read 1",
                       "wait",  // pass 4 runs the nested load
                       "B navigate b", "pending", "pending", "B read 1", "wait", "inner returned"};
  EXPECT_EQ(trace, expected);
}

using namespace std::chrono_literals;

struct BoundCase {
  const char* name;
  std::chrono::milliseconds bound;
  std::chrono::milliseconds wait_takes;  // how long each sleeping pass lasts
  std::deque<std::int32_t> states;
  Trace expected;
  std::chrono::milliseconds returns_at;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class LoaderBound : public ::testing::TestWithParam<BoundCase> {};

// The bound ends the wait, not the load: the pane is asked for nothing after its navigation
// (the scripted pane throws on any other call), and every sleep wakes by the deadline.
TEST_P(LoaderBound, EndsAWaitThatSeesNoFourOnceItHasPassed) {
  const BoundCase& c = GetParam();
  Trace trace;
  ScriptedEvents events(trace);
  events.EachWaitTakes(c.wait_takes);
  auto pane = std::make_shared<ScriptedPane>("A", trace);
  pane->Script(c.states);
  LoadPage(pane, "a", events, c.bound);
  EXPECT_EQ(trace, c.expected);
  EXPECT_EQ(events.elapsed(), c.returns_at);
  for (auto deadline : events.deadlines()) EXPECT_EQ(deadline, c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoaderBound,
    ::testing::Values(
        // A site that never answers: the pane stays at 1 for ever.
        BoundCase{"NeverComplete",
                  kLoadBound,
                  10s,
                  {1},
                  {"A navigate a", "pending", "pending", "A read 1", "wait", "A read 1", "wait",
                   "A read 1", "wait", "A read 1"},
                  30s},
        // Interactive for ever (a page whose last picture never comes) is no different.
        BoundCase{"InteractiveForEver",
                  kLoadBound,
                  20s,
                  {1, 3},
                  {"A navigate a", "pending", "pending", "A read 1", "wait", "A read 3", "wait",
                   "A read 3"},
                  30s},
        // Nothing happens for longer than the bound: the sleep itself ends at the deadline.
        BoundCase{"NoEventBeforeTheDeadline",
                  2s,
                  10min,
                  {1},
                  {"A navigate a", "pending", "pending", "A read 1", "wait", "A read 1"},
                  2s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, EachNestedWaitKeepsItsOwnBound) {
  Trace trace;
  ScriptedEvents events(trace);
  events.EachWaitTakes(10s);
  auto outer = std::make_shared<ScriptedPane>("A", trace);
  auto inner = std::make_shared<ScriptedPane>("B", trace);
  outer->Script({1});
  inner->Script({1});
  // Ten seconds into the outer wait a command starts the inner one, which outlives the outer
  // one's deadline: the outer wait ends only after it, at its next read.
  events.At(3, [&] {
    LoadPage(inner, "b", events);
    trace.push_back("inner returned");
  });
  LoadPage(outer, "a", events);
  trace.push_back("outer returned");

  const Trace expected{"A navigate a",   "pending",  "pending",       "A read 1", "wait",
                       "B navigate b",   "pending",  "pending",       "B read 1", "wait",
                       "B read 1",       "wait",     "B read 1",      "wait",     "B read 1",
                       "inner returned", "A read 1", "outer returned"};
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(events.deadlines(), (std::vector<std::chrono::milliseconds>{30s, 40s, 40s, 40s}));
  EXPECT_EQ(events.elapsed(), 40s);
}

TEST(Loader, ErrorsOfThePanePassOutUnchanged) {
  for (bool on_read : {false, true}) {
    SCOPED_TRACE(on_read ? "ReadyState" : "Navigate");
    Trace trace;
    ScriptedEvents events(trace);
    auto pane = std::make_shared<ScriptedPane>("A", trace);
    auto error = std::make_exception_ptr(RuntimeError(91, "sin objeto"));
    if (on_read) {
      pane->FailRead(error);
    } else {
      pane->FailNavigate(error);
    }
    try {
      LoadPage(pane, "a", events);
      FAIL() << "the error was swallowed";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), 91);
      EXPECT_STREQ(e.what(), "sin objeto");
    }
    // A failed navigation processes no events at all.
    EXPECT_EQ(events.passes(), on_read ? 2 : 0);
  }
}

}  // namespace
}  // namespace orvando
