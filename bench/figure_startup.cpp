// Start-up: from exec to the main window shown with its home page complete, split at the
// moment the home page's request reaches the server.
#include <atomic>
#include <thread>

#include "figures.h"

namespace orvando::bench {
namespace {

using namespace std::chrono_literals;

// The moment the server first sees a request for a path, noted from a thread of its own.
class RequestClock {
 public:
  RequestClock(testing::SiteServer& server, std::string path)
      : thread_([this, &server, path] {
          while (!stop_) {
            if (server.WaitForRequest(path, 100ms)) {
              at_ = Clock::now();
              return;
            }
          }
        }) {}
  ~RequestClock() {
    stop_ = true;
    thread_.join();
  }
  // Once the page has been shown its request has arrived, and this returns at once.
  Clock::time_point At() {
    thread_.join();
    thread_ = std::thread([] {});
    return at_;
  }

 private:
  std::atomic<bool> stop_{false};
  Clock::time_point at_{};
  std::thread thread_;
};

}  // namespace

Running StartUp(Session& session, const Subject& subject, Results& results,
                const std::string& who) {
  session.server().ClearLog();
  const std::string home = HomeUri(session).substr(session.server().root().size());
  RequestClock requested(session.server(), home);
  Running running = session.Launch(subject.what, subject.log, subject.argv, subject.env);
  running.main = session.WaitTitled(running, subject.main_title, running.started);
  if (!who.empty()) {
    results.Add("arranque." + who, Ms(running.main.at - running.started).count());
    results.Add("peticion." + who, Ms(requested.At() - running.started).count());
  }
  return running;
}

void StartUpRows(const Results& r, Rows& rows, Rows& context) {
  const double ps = r.Median("arranque.programa"), rs = r.Median("arranque.referencia");
  const double pq = r.Median("peticion.programa"), rq = r.Median("peticion.referencia");
  const double paired = PairedRatio(r, "arranque.programa", "arranque.referencia");
  rows.push_back({"Arranque hasta la ventana principal completa (ms)", Fixed(ps, 1), Fixed(rs, 1),
                  Fixed(paired, 3), "≤ 1.05", Verdict(paired <= 1.05)});
  rows.push_back({"  de ello, hasta la petición de la portada (ms)", Fixed(pq, 1), Fixed(rq, 1),
                  Ratio(pq, rq), "", ""});
  rows.push_back({"  de ello, de la petición a la ventana (ms)", Fixed(ps - pq, 1),
                  Fixed(rs - rq, 1), Ratio(ps - pq, rs - rq), "", ""});
  if (!r.Of("arranque.contexto").empty()) {
    const double cs = r.Median("arranque.contexto");
    context.push_back({"Arranque hasta la ventana principal completa (ms)", Fixed(ps, 1),
                       Fixed(cs, 1),
                       Fixed(PairedRatio(r, "arranque.programa", "arranque.contexto"), 3), "", ""});
  }
}

void Quit(Session& session, const Subject& subject, Running& running) {
  session.Activate(running.main.id);
  session.Choose(running, subject.quit, Clock::now());
  session.Finish(running);
}

}  // namespace orvando::bench
