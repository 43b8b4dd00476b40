// The program's real 30-second bound on its waits, inside the test process: a page that
// trickles in for longer than the bound is never cut off, whether a link, a reload or a wait
// that its bound ended brought it, and a home page that never answers ends its wait at the
// bound without being stopped.
#include <httplib.h>

#include <atomic>
#include <thread>

#include "fault_app.h"
#include "xdo.h"

namespace orvando::testing {
namespace {

// A server of the case's own: a page with one link, and the page it leads to, sent a
// paragraph at a time over the given time. The page tells the server when its load event
// fires.
class TricklingServer {
 public:
  TricklingServer(int pieces, std::chrono::milliseconds every) {
    server_.Get("/enlace.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Enlace</title>"
          "</head><body><p><a id=\"lento\" href=\"/goteo.html\">Una página lenta</a></p>"
          "</body></html>",
          "text/html; charset=utf-8");
    });
    // The page's pieces: the head, then one paragraph each; its length is known up front,
    // which keeps the server from compressing it (a compressor would hold the pieces back).
    pieces_.push_back(
        "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Goteo</title>"
        "<script>window.addEventListener('load', function () { new Image().src = '/cargada'; });"
        "</script></head><body>"
        // The engine looks at a page's first 512 bytes before it shows any of it.
        "<!--" +
        std::string(1024, '.') + "-->");
    for (int i = 1; i <= pieces; ++i) {
      pieces_.push_back("<p>Parte " + std::to_string(i) + " de " + std::to_string(pieces) + "</p>");
    }
    pieces_.back() += "</body></html>";
    std::size_t total = 0;
    for (const std::string& piece : pieces_) total += piece.size();
    server_.Get("/goteo.html",
                [this, every, total](const httplib::Request&, httplib::Response& res) {
                  res.set_content_provider(
                      total, "text/html; charset=utf-8",
                      [this, every](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        std::size_t at = 0;
                        for (std::size_t i = 0; i < pieces_.size(); at += pieces_[i++].size()) {
                          if (at != offset) continue;
                          if (i > 0 && !Sleep(every)) return false;
                          return sink.write(pieces_[i].data(), pieces_[i].size());
                        }
                        return false;
                      });
                });
    server_.Get("/cargada", [this](const httplib::Request&, httplib::Response& res) {
      loaded_ = true;
      res.status = 204;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~TricklingServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool loaded() const { return loaded_; }

 private:
  // False when the server is stopping meanwhile.
  bool Sleep(std::chrono::milliseconds time) const {
    for (auto left = time; left > 0ms && !stopping_; left -= 50ms) {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
    }
    return !stopping_;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::vector<std::string> pieces_;
  std::atomic<bool> loaded_{false};
  std::atomic<bool> stopping_{false};
};

using BoundedWaits = FaultAppTest;

// How the trickling page comes into the main window's pane.
enum class Reached { kByALink, kByAWaitItsBoundEnds, kByAReload };

struct TrickleCase {
  const char* name;
  Reached how;
};

void PrintTo(const TrickleCase& c, std::ostream* out) { *out << c.name; }

class SlowPage : public FaultAppTest, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(SlowPage, ThatTricklesInPastTheBoundEndsComplete) {
  // Twenty paragraphs, two seconds apart: forty seconds in all, ten past the bound.
  TricklingServer trickling(20, 2s);
  const std::string slow = trickling.root() + "/goteo.html";
  Application& a = MakeApp();
  ASSERT_TRUE(a.Start());
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  WebKitPane* pane = main->pane();
  switch (GetParam().how) {
    case Reached::kByALink:
      ReturnsWithin(20s, "the page with the link",
                    [&] { LoadInPane(pane, trickling.root() + "/enlace.html"); });
      ASSERT_EQ(pane->ReadyState(), READYSTATE_COMPLETE);
      ASSERT_TRUE(WaitForWindow("Orvando v1.0", 5s)) << "the window is not on the screen";
      // As a person would, once the page has been drawn.
      PumpFor(1s);
      // Nobody waits for a page the person reaches by a link.
      ForgetLoadFailure(pane);
      ClickElement(pane, "#lento");
      break;
    case Reached::kByAWaitItsBoundEnds:
      // The program's own loader with a short bound: the wait ends, the load goes on.
      ReturnsWithin(20s, "the slow page", [&] { LoadInPane(pane, slow, 3s); });
      EXPECT_NE(pane->ReadyState(), READYSTATE_COMPLETE) << "the wait ended on a complete page";
      break;
    case Reached::kByAReload:
      ReturnsWithin(20s, "the slow page", [&] { LoadInPane(pane, slow, 1s); });
      // Nobody waits for a reload either; it starts the page from its first byte again.
      pane->Refresh();
      break;
  }
  ASSERT_TRUE(PumpUntil([&] { return pane->Uri() == slow; }, 10s))
      << "the slow page did not come; the pane shows " << pane->Uri();
  EXPECT_TRUE(PumpUntil([&] { return trickling.loaded(); }, 75s))
      << "the page's load event never fired; the engine reported: " << LoadFailure(pane);
  EXPECT_TRUE(PumpUntil([&] { return pane->ReadyState() == READYSTATE_COMPLETE; }, 5s));
  EXPECT_NE(PageText(pane).value_or("").find("Parte 20 de 20"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SlowPage,
    ::testing::Values(TrickleCase{"ReachedByALink", Reached::kByALink},
                      TrickleCase{"LoadedByAWaitItsBoundEnds", Reached::kByAWaitItsBoundEnds},
                      TrickleCase{"Reloaded", Reached::kByAReload}),
    [](const ::testing::TestParamInfo<TrickleCase>& info) { return std::string(info.param.name); });

TEST_F(BoundedWaits, AHomePageThatNeverAnswersShowsTheWindowAtTheBoundAndTvWorksAfterwards) {
  server->Hang(kHome);
  Application& a = MakeApp();
  const auto started_at = std::chrono::steady_clock::now();
  bool started = false;
  ReturnsWithin(kLoadBound + 20s, "the home page", [&] { started = a.Start(); });
  ASSERT_TRUE(started);
  // Generous on the late side for a loaded machine; never early.
  EXPECT_GE(std::chrono::steady_clock::now() - started_at, kLoadBound);
  auto* main = Window<Visualizer>("Visualizer");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->get_visible());
  EXPECT_TRUE(WaitForWindow("Orvando v1.0", 5s)) << "the window is not on the screen";
  // The bound ended the wait, not the load: the request is still out and the pane loading.
  EXPECT_GT(server->Waiting(kHome), 0);
  EXPECT_NE(main->pane()->ReadyState(), READYSTATE_COMPLETE) << "the load was stopped";

  ReturnsWithin(20s, "Tv", [&] { main->mnuTv_Click(); });
  // The home page's load, replaced by Tv's, ended cancelled; nothing after it may fail.
  ForgetLoadFailure(main->pane());
  ExpectSight(main->pane(), server->root() + kTv, Sight::kThePage);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
