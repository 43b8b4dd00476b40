// The processor: in the seconds right after a page has loaded, when nothing on the page moves
// and the engine has only the first frames to paint; and while a page is held by the server and
// the window waits for it, where a wait that does not block would use a whole core.
#include <unistd.h>

#include <thread>

#include "figures.h"
#include "visualizer.h"

namespace orvando::bench {

using namespace std::chrono_literals;

void AfterLoad(Session& session, Running& running, Results& results, const std::string& who) {
  std::string split;
  const double share = session.CpuShare(running, session.options().after_load_seconds, &split);
  results.Add("tras_carga." + who, share * 100);
  results.notes["tras_carga." + who] = split;
}

void AfterLoadRows(const Results& r, const Options& options, Rows& rows) {
  const double p = r.Median("tras_carga.programa"), f = r.Median("tras_carga.referencia");
  // A share below one clock tick over the whole period reads as the floor itself.
  const double tick =
      100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / options.after_load_seconds;
  rows.push_back({"CPU en los " + Fixed(options.after_load_seconds, 0) +
                      " s tras cargar la portada (% de un núcleo)",
                  Fixed(p, 2), Fixed(f, 2), Ratio(p, f), "≤ suelo", Verdict(p <= f + tick)});
}

void Waiting(Session& session, const Subject& subject, Running& running, Results& results,
             const std::string& who) {
  auto& server = session.server();
  const std::string tv(kTvPath);
  session.WaitQuiet(running.process.pid());
  server.ClearLog();
  server.Hold(tv);
  session.Activate(running.main.id);
  session.Choose(running, subject.load_tv, Clock::now());
  if (!server.WaitForRequest(tv, 20s))
    session.Fail(running, subject.what + " no pidió la página de Tv");
  std::string split;
  const double share = session.CpuShare(running, session.options().hold_seconds, &split);
  results.Add("espera." + who, share * 100);
  results.notes["espera." + who] = split;
  server.Release(tv);
  testing::WaitUntil([&] { return server.Waiting(tv) == 0; }, 5s, 10ms);
  session.WaitQuiet(running.process.pid());
}

void WaitingRows(const Results& r, const Options& options, Rows& rows) {
  const double p = r.Median("espera.programa"), f = r.Median("espera.referencia");
  rows.push_back({"CPU esperando una página retenida " + Fixed(options.hold_seconds, 0) +
                      " s (% de un núcleo)",
                  Fixed(p, 2), Fixed(f, 2), Ratio(p, f), "≤ 1 %", Verdict(p <= 1.0)});
  if (!r.Of("espera.activa").empty()) {
    rows.push_back({"  la referencia esperando sin bloquear (%)", "",
                    Fixed(r.Median("espera.activa"), 2), "", "", ""});
  }
}

}  // namespace orvando::bench
