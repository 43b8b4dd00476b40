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
  // Some window managers offer a minimise box whatever the window asks for, and a fixed
  // window has nothing that would bring it back: it is restored as soon as it is iconified.
  signal_window_state_event().connect([this](GdkEventWindowState* event) {
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
      deiconify();
    }
    return false;
  });
}

}  // namespace orvando
