// Memory, as the proportional set size of a program and every process below it: with one page
// shown, with its ten windows open, and after rounds of opening and closing them all, against
// the references showing the same pages in one view, or nine.
#include <cstdlib>
#include <thread>

#include "figures.h"

namespace orvando::bench {
namespace {

// Opens every window the main menu offers, the way a person would: the main window activated
// before each command, and each window waited for before the next, so that no key goes to a
// window that has just come up. The credits dialog is modal: last, and closed first.
void OpenAndCloseAll(Session& session, Running& running, const std::function<void()>& all_open) {
  const std::vector<MenuWindow> modeless = ModelessWindows();
  std::vector<Shown> open;
  for (const MenuWindow& item : modeless) {
    session.Activate(running.main.id);
    const auto asked = Clock::now();
    session.Choose(running, item.keys, asked);
    open.push_back(session.WaitTitled(running, item.title, asked));
  }
  session.Activate(running.main.id);
  const auto asked = Clock::now();
  session.Choose(running, KeysFor("mnuCreditos"), asked);
  const Shown credits = session.WaitTitled(running, CreditsTitle(), asked);
  if (all_open) all_open();
  // The window manager places it before the click goes in.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto [ok_x, ok_y] = CreditsOkCentre();
  session.ClickInWindow(credits.id, ok_x, ok_y);
  session.WaitHidden(running, credits, CreditsTitle());
  for (std::size_t i = 0; i < open.size(); ++i) {
    session.Close(open[i].id);
    session.WaitHidden(running, open[i], modeless[i].title);
  }
}

double MiB(long kb) { return static_cast<double>(kb) / 1024; }

}  // namespace

void OnePage(Session& session, Running& running, Results& results, const std::string& who) {
  session.Settle(running.process.pid());
  std::string split;
  results.Add("una_pagina." + who, MiB(session.Pss(running.process.pid(), &split)));
  results.notes["una_pagina." + who] = split;
}

void TenWindows(Session& session, Results& results) {
  const Subject program = Program(session);
  Running running =
      session.Launch(program.what, program.log + "-memoria", program.argv, program.env);
  running.main = session.WaitTitled(running, program.main_title, running.started);
  const pid_t pid = running.process.pid();
  std::string split;
  OpenAndCloseAll(session, running, [&] {
    session.Settle(pid);
    results.Add("diez.programa", MiB(session.Pss(pid, &split)));
    results.notes["diez.programa"] = split;
    results.notes["procesos_web.programa"] = std::to_string(session.WebProcesses(pid));
  });
  session.Settle(pid);
  results.Add("ronda_1", MiB(session.Pss(pid, &split)));
  results.notes["ronda_1"] = split;
  for (int round = 2; round <= session.options().rounds; ++round) {
    OpenAndCloseAll(session, running, nullptr);
    if (std::getenv("ORVANDO_BENCH_TRACE")) {
      session.WaitQuiet(pid);
      session.Say("ronda " + std::to_string(round) + ": " +
                  Fixed(MiB(session.Pss(pid, &split)), 1) + " MiB:" + split);
    }
  }
  session.Settle(pid);
  results.Add("ronda_n", MiB(session.Pss(pid, &split)));
  results.notes["ronda_n"] = split;
  Quit(session, program, running);
}

void ReferenceWindows(Session& session, Results& results, bool shared, Drawing drawing) {
  const std::string key = std::string("diez.") + (shared ? "compartida" : "separada") +
                          (drawing == Drawing::kDefaultCompositing ? ".contexto" : "");
  Running running = session.Launch("la referencia de nueve vistas", "referencia-" + key,
                                   ReferenceViews(session, shared, drawing));
  const int views = ReferenceViewCount();
  for (int i = 1; i <= views; ++i) {
    const Shown shown =
        session.WaitTitled(running, "Referencia " + std::to_string(i), running.started);
    if (i == 1) running.main = shown;
  }
  const pid_t pid = running.process.pid();
  session.Settle(pid);
  std::string split;
  results.Add(key, MiB(session.Pss(pid, &split)));
  results.notes[key] = split;
  const int processes = session.WebProcesses(pid);
  session.Close(running.main.id);
  session.Finish(running);
  const int expected = shared ? 1 : views;
  if (processes != expected) {
    throw Broken("la referencia " + key + " tenía " + std::to_string(processes) +
                 " procesos web en vez de " + std::to_string(expected));
  }
}

void MemoryRows(const Results& r, const Options& options, Rows& rows, Rows& context) {
  if (!r.Of("una_pagina.programa").empty()) {
    const double p = r.Median("una_pagina.programa"), f = r.Median("una_pagina.referencia");
    const double paired = PairedRatio(r, "una_pagina.programa", "una_pagina.referencia");
    rows.push_back({"Pss con la portada (MiB)", Fixed(p, 1), Fixed(f, 1), Fixed(paired, 3),
                    "≤ 1.01", Verdict(paired <= 1.01)});
    if (!r.Of("una_pagina.contexto").empty()) {
      const double c = r.Median("una_pagina.contexto");
      context.push_back({"Pss con la portada (MiB)", Fixed(p, 1), Fixed(c, 1),
                         Fixed(PairedRatio(r, "una_pagina.programa", "una_pagina.contexto"), 3), "",
                         ""});
    }
  }
  if (r.Of("diez.programa").empty()) return;
  const double p = r.Median("diez.programa");
  const double shared = r.Median("diez.compartida"), separate = r.Median("diez.separada");
  // Each window's page has a web process of its own, as each of the floor's nine separate
  // views; nine views sharing one process say what that isolation costs, with no target.
  rows.push_back({"Pss, diez ventanas, frente a 9 vistas en 9 procesos (MiB)", Fixed(p, 1),
                  Fixed(separate, 1), Ratio(p, separate), "≤ 1.00", Verdict(p <= separate)});
  rows.push_back({"Pss, diez ventanas, frente a 9 vistas en 1 proceso (MiB)", Fixed(p, 1),
                  Fixed(shared, 1), Ratio(p, shared), "", ""});
  const double first = r.Median("ronda_1"), last = r.Median("ronda_n");
  rows.push_back(
      {"Pss tras " + std::to_string(options.rounds) + " rondas frente a tras la 1.ª (MiB)",
       Fixed(last, 1), Fixed(first, 1), Ratio(last, first), "< 1.10",
       Verdict(last < 1.10 * first)});
  for (const char* kind : {"compartida", "separada"}) {
    const std::string key = std::string("diez.") + kind + ".contexto";
    if (r.Of(key).empty()) continue;
    const double c = r.Median(key);
    context.push_back({std::string("Pss, diez ventanas, frente a 9 vistas en ") +
                           (kind == std::string("compartida") ? "1 proceso" : "9 procesos") +
                           " (MiB)",
                       Fixed(p, 1), Fixed(c, 1), Ratio(p, c), "", ""});
  }
}

}  // namespace orvando::bench
