#include "form.h"

#include <gdkmm/window.h>

namespace orvando {

void Form::MakeModal(RuledWindow* centre_over) {
  set_modal(true);
  if (auto* owner = dynamic_cast<Gtk::Window*>(centre_over)) {
    set_transient_for(*owner);
    set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  } else {
    set_position(Gtk::WIN_POS_CENTER);
  }
}

void Form::FixFrame() {
  set_resizable(false);
  signal_realize().connect([this] {
    get_window()->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
  });
}

}  // namespace orvando
