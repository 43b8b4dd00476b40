// The windows' library's entry: the program from its main window to its end, on what the start
// has done before loading it.
#include <gtkmm/main.h>

#include "application.h"
#include "start_request.h"

extern "C" OrvandoEnd orvando_ui_run(const OrvandoStart* start) {
  Gtk::Main::init_gtkmm_internals();
  orvando::ApplicationOptions options;
  options.app_id = start->app_id;
  options.end_on_signals = true;
  options.head_start = orvando::HeadStart{
      start->registration, orvando::StartedView{start->home_view, start->home_address}};
  OrvandoEnd end{0, 0};
  {
    orvando::Application app(start->site_root, std::move(options));
    if (app.Register() && app.Start()) app.Run();
    end = {app.exit_code(), app.ending_signal()};
  }
  return end;
}
