// Opening a section window: from the menu key to the window shown with its page complete, on
// the program and on the reference adding a second view, each in a web process of its own.
#include "figures.h"

namespace orvando::bench {

void OpenSection(Session& session, const Subject& subject, Running& running, Results& results,
                 const std::string& who) {
  session.WaitQuiet(running.process.pid());
  session.Activate(running.main.id);
  const auto asked = Clock::now();
  session.Choose(running, subject.open_section, asked);
  const Shown section = session.WaitTitled(running, subject.section_title, asked);
  results.Add("seccion." + who, Ms(section.at - asked).count());
  session.Close(section.id);
  session.WaitHidden(running, section, subject.section_title);
}

void OpenSectionRows(const Results& r, Rows& rows) {
  const double p = r.Median("seccion.programa"), f = r.Median("seccion.referencia");
  const double paired = PairedRatio(r, "seccion.programa", "seccion.referencia");
  rows.push_back({"Abrir «Calendario Económico» completa (ms)", Fixed(p, 1), Fixed(f, 1),
                  Fixed(paired, 3), "≤ 1.10", Verdict(paired <= 1.10)});
}

}  // namespace orvando::bench
