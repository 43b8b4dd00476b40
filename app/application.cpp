#include "application.h"

#include <gdkmm/pixbuf.h>
#include <glibmm/exceptionhandler.h>

#include "credits_dialog.h"
extern "C" {
#include "orvando_app_resources.h"
}
#include "section_catalogue.h"
#include "section_window.h"
#include "suggestions_window.h"
#include "visualizer.h"

namespace orvando {

Application::Application(std::string site_root, ApplicationOptions options)
    : site_root_(std::move(site_root)),
      options_(std::move(options)),
      loop_(Glib::MainLoop::create()),
      rule_(WindowRuleHost{
          [this] { events_.WaitForEvents(); },
          [this](std::function<void()> fn) {
            std::erase_if(deferred_, [](const sigc::connection& c) { return !c.connected(); });
            deferred_.push_back(Glib::signal_idle().connect([fn = std::move(fn)] {
              fn();
              return false;
            }));
          },
          [this] {
            events_.SetEnding();
            loop_->quit();
          }}) {
  static const bool registered = (orvando_app_register_resource(), true);
  (void)registered;
  // Windows without an icon of their own show the program's.
  Gtk::Window::set_default_icon(Gdk::Pixbuf::create_from_resource("/orvando/app/orvando-32.png"));
  WebKitPane::SetUpEngine();
  exception_handler_ = Glib::add_exception_handler([this] { Fail(std::current_exception()); });
  AddWindows();
}

Application::~Application() {
  exception_handler_.disconnect();
  for (auto& connection : deferred_) connection.disconnect();
}

void Application::AddWindows() {
  PageContext context{site_root_, &events_, options_.load_bound};
  WindowCommands commands{[this](const std::string& name) { Show(name); },
                          [this](const std::string& name) { ShowModal(name); },
                          [this] { EndProgram(); }};
  rule_.AddSlot("Visualizer", [context, commands] {
    return std::make_unique<Visualizer>(context, commands);
  });
  for (const SectionRow& row : kSections) {
    rule_.AddSlot(std::string(row.window), [context, &row] {
      return std::make_unique<SectionWindow>(context, row);
    });
  }
  rule_.AddSlot("frmSugerencias",
                [context] { return std::make_unique<frmSugerencias>(context); });
  rule_.AddSlot("frmCreditos", [] { return std::make_unique<frmCreditos>(); });
}

bool Application::Start() {
  try {
    Show("Visualizer");
  } catch (...) {
    Fail(std::current_exception());
  }
  return !ended();
}

void Application::Run() {
  if (!ended()) loop_->run();
}

void Application::Show(const std::string& name) {
  if (WindowSlot* slot = rule_.Find(name)) rule_.ShowModeless(*slot);
}

void Application::ShowModal(const std::string& name) {
  if (WindowSlot* slot = rule_.Find(name)) rule_.ShowModal(*slot, rule_.Find("Visualizer"));
}

void Application::Fail(std::exception_ptr error) {
  exit_code_ = 1;
  const ErrorDescription description = Describe(error);
  if (options_.report_error) options_.report_error(description);
  EndProgram();
}

}  // namespace orvando
