// Drives the window rule with scripted windows that record what is done to them, so the
// order of building, loading, showing, closing and destroying is checked without a display.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window_rule.h"

namespace orvando {
namespace {

using Trace = std::vector<std::string>;

// A RuledWindow with no toolkit behind it: each call appends a line to the shared trace, so a test
// can compare the whole order of calls. The load callback stands for whatever happens while
// Form_Load is running.
class ScriptedWindow : public RuledWindow {
 public:
  ScriptedWindow(std::string name, Trace& trace, std::function<void()> load)
      : name_(std::move(name)), trace_(trace), load_(std::move(load)) {
    trace_.push_back(name_ + " built");
  }
  ~ScriptedWindow() override { trace_.push_back(name_ + " destroyed"); }

  void Form_Load() override {
    trace_.push_back(name_ + " load");
    // Raised around the callback so that Busy() is true for anything the callback does, such as
    // closing this same window. A count rather than a flag lets Form_Load nest.
    ++busy_;
    if (load_) load_();
    --busy_;
    trace_.push_back(name_ + " loaded");
    // Reported only when the outermost Form_Load ends: with two nested loads the count goes 1, 2,
    // 1, 0, and only the 0 gets here.
    if (busy_ == 0 && on_settled) on_settled();
  }
  void ShowWindow() override { trace_.push_back(name_ + " shown"); }
  void PresentWindow() override { trace_.push_back(name_ + " presented"); }
  void HideWindow() override { trace_.push_back(name_ + " hidden"); }
  void DropPane() override { trace_.push_back(name_ + " pane dropped"); }
  void MakeModal(RuledWindow* over) override {
    trace_.push_back(name_ + (over ? " modal over owner" : " modal"));
  }
  bool Busy() const override { return busy_ > 0; }

  // Called without a check, and an empty std::function throws, so the rule must have set the
  // handler before a test uses this.
  void UserCloses() { on_close_request(); }

 private:
  std::string name_;
  Trace& trace_;
  std::function<void()> load_;
  int busy_ = 0;
};

// The program around the rule: deferred work runs when the test says the event loop is
// idle, and each wait for events runs the next scripted event.
class RuleFixture : public ::testing::Test {
 protected:
  RuleFixture()
      : rule(WindowRuleHost{[this] { NextEvent(); },
                            [this](std::function<void()> fn) { deferred.push_back(std::move(fn)); },
                            [this] { trace.push_back("program ends"); }}) {}

  // The factory runs again whenever a closed slot is reopened, so it holds its own copies of name
  // and load and passes load on by copy.
  WindowSlot& Add(const std::string& name, std::function<void()> load = nullptr) {
    return rule.AddSlot(name, [this, name, load] {
      auto window = std::make_unique<ScriptedWindow>(name, trace, load);
      // A non-owning pointer, replaced at each build. It dangles once the window is destroyed, so
      // use it only while that window exists.
      windows[name] = window.get();
      return window;
    });
  }

  // Each function is taken off the queue before it runs, so it may queue more work; the loop goes
  // on until that has run too.
  void Idle() {
    while (!deferred.empty()) {
      auto fn = std::move(deferred.front());
      deferred.pop_front();
      fn();
    }
  }

  void NextEvent() {
    ASSERT_FALSE(events.empty()) << "a wait for events with nothing left to happen";
    auto event = std::move(events.front());
    events.pop_front();
    event();
  }

  // Declared before the rule and the queues, so it is destroyed after them: a window's destructor
  // still writes here.
  Trace trace;
  std::deque<std::function<void()>> deferred;
  std::deque<std::function<void()>> events;
  std::map<std::string, ScriptedWindow*> windows;
  bool slot_opened = false;
  WindowRule rule;
};

TEST_F(RuleFixture, AWindowIsShownOnlyOnceItsLoadHasRun) {
  WindowSlot& slot = Add("frmBrokers");
  EXPECT_EQ(slot.state, WindowSlot::State::Empty);
  rule.ShowModeless(slot);
  EXPECT_EQ(trace, (Trace{"frmBrokers built", "frmBrokers load", "frmBrokers loaded",
                          "frmBrokers shown"}));
  EXPECT_EQ(slot.state, WindowSlot::State::Open);
}

TEST_F(RuleFixture, ShowingAnOpenWindowAgainNeitherBuildsNorLoadsIt) {
  WindowSlot& slot = Add("frmBrokers");
  rule.ShowModeless(slot);
  trace.clear();
  rule.ShowModeless(slot);
  EXPECT_EQ(trace, (Trace{"frmBrokers presented"}));
}

TEST_F(RuleFixture, ASecondShowDuringTheFirstLoadMakesNoSecondWindow) {
  // The callback needs the slot that Add has yet to return, so it captures this pointer by
  // reference; it is assigned before the first load can run.
  WindowSlot* slot = nullptr;
  slot = &Add("frmRedes", [&] { rule.ShowModeless(*slot); });
  rule.ShowModeless(*slot);
  EXPECT_EQ(trace, (Trace{"frmRedes built", "frmRedes load", "frmRedes loaded", "frmRedes shown"}));
}

TEST_F(RuleFixture, AClosedWindowIsDestroyedAndBuiltAfreshNextTime) {
  // A second open window keeps the close below from being the last one, which would add the
  // program's end to the trace.
  Add("Visualizer");
  WindowSlot& slot = Add("frmNovedades");
  rule.ShowModeless(*rule.Find("Visualizer"));
  rule.ShowModeless(slot);
  trace.clear();
  windows["frmNovedades"]->UserCloses();
  // Hidden and its pane dropped at once; the object goes once the close has been handled.
  EXPECT_EQ(trace, (Trace{"frmNovedades hidden", "frmNovedades pane dropped"}));
  Idle();
  EXPECT_EQ(trace.back(), "frmNovedades destroyed");
  EXPECT_EQ(slot.state, WindowSlot::State::Closed);
  trace.clear();
  rule.ShowModeless(slot);
  EXPECT_EQ(trace, (Trace{"frmNovedades built", "frmNovedades load", "frmNovedades loaded",
                          "frmNovedades shown"}));
}

TEST_F(RuleFixture, ClosingDuringAPendingWaitDefersTheDestructionUntilTheHandlerReturns) {
  Add("Visualizer");
  rule.ShowModeless(*rule.Find("Visualizer"));
  WindowSlot& slot = Add("frmYoutube", [&] {
    // Inside the window's own wait: the user closes it, the loop goes idle, the window is
    // reopened, and the loop goes idle again.
    if (slot_opened) {
      // Reached only on the second Form_Load, with the busy count at 1. Idle then runs the
      // deferred work, and the trace must show no destruction before the load returns.
      windows["frmYoutube"]->UserCloses();
      Idle();
      trace.push_back("still inside the wait");
    }
  });
  rule.ShowModeless(slot);
  ScriptedWindow* first = windows["frmYoutube"];
  slot_opened = true;
  trace.clear();
  // Called directly, not through the rule, so nothing is built or shown. Its return takes the busy
  // count to 0 and calls on_settled, after which the next Idle destroys the window.
  first->Form_Load();  // the "Inicio" command: one more wait on the open window
  EXPECT_EQ(trace, (Trace{"frmYoutube load", "frmYoutube hidden", "frmYoutube pane dropped",
                          "still inside the wait", "frmYoutube loaded"}));
  Idle();
  EXPECT_EQ(trace.back(), "frmYoutube destroyed");
  EXPECT_EQ(rule.Pending(), 0u);
  EXPECT_EQ(slot.state, WindowSlot::State::Closed);
}

TEST_F(RuleFixture, TheProgramEndsWhenItsLastWindowCloses) {
  Add("Visualizer");
  Add("frmBrokers");
  rule.ShowModeless(*rule.Find("Visualizer"));
  rule.ShowModeless(*rule.Find("frmBrokers"));
  trace.clear();
  windows["Visualizer"]->UserCloses();
  // The count drops from 2 to 1 at the close itself, without waiting for Idle to destroy the
  // window.
  EXPECT_EQ(rule.LiveWindows(), 1);
  EXPECT_FALSE(rule.Ending());
  windows["frmBrokers"]->UserCloses();
  EXPECT_TRUE(rule.Ending());
  EXPECT_EQ(trace.back(), "program ends");
}

TEST_F(RuleFixture, EndingDuringALoadNeverShowsTheWindow) {
  Add("Visualizer");
  rule.ShowModeless(*rule.Find("Visualizer"));
  // The end comes from inside the load, so both windows are hidden before Form_Load returns; the
  // load still finishes, but no shown entry follows.
  WindowSlot& slot = Add("frmConcursos", [&] { rule.EndProgram(); });
  trace.clear();
  rule.ShowModeless(slot);
  EXPECT_EQ(trace, (Trace{"frmConcursos built", "frmConcursos load", "Visualizer hidden",
                          "frmConcursos hidden", "program ends", "frmConcursos loaded"}));
  // Nothing is shown after the end either.
  trace.clear();
  rule.ShowModeless(*rule.Find("Visualizer"));
  EXPECT_TRUE(trace.empty());
}

TEST_F(RuleFixture, AModalShowReturnsOnlyWhenTheWindowHasClosed) {
  Add("Visualizer");
  WindowSlot& credits = Add("frmCreditos");
  rule.ShowModeless(*rule.Find("Visualizer"));
  // The first wait runs this event, which leaves the window open, so the modal show has to wait
  // again; the second event closes it.
  events.push_back([&] { trace.push_back("a repaint"); });
  events.push_back([&] { windows["frmCreditos"]->UserCloses(); });
  trace.clear();
  rule.ShowModal(credits, rule.Find("Visualizer"));
  trace.push_back("command returned");
  EXPECT_EQ(trace, (Trace{"frmCreditos built", "frmCreditos load", "frmCreditos loaded",
                          "frmCreditos modal over owner", "frmCreditos shown", "a repaint",
                          "frmCreditos hidden", "frmCreditos pane dropped", "command returned"}));
  EXPECT_TRUE(events.empty());
  // Opened again, it is built afresh.
  Idle();
  events.push_back([&] { windows["frmCreditos"]->UserCloses(); });
  trace.clear();
  // With no owner given, the window is still modal; only the first entry matters here, since it
  // proves a new build.
  rule.ShowModal(credits, nullptr);
  EXPECT_EQ(trace.front(), "frmCreditos built");
}

}  // namespace
}  // namespace orvando
