#include "form.h"

#include <gdkmm/window.h>
#include <gtk/gtk.h>

namespace orvando {

bool ProgramsKey(const GdkEventKey& event) {
  switch (event.keyval) {
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_F10:
      return true;
    default:
      break;
  }
  if (event.state & GDK_MOD1_MASK) return true;
  // An active menu bar holds the keyboard with a grab and takes its own keys first; the ones
  // it leaves would go on to the window's focus.
  GtkWidget* grab = gtk_grab_get_current();
  return grab != nullptr && GTK_IS_MENU_SHELL(grab);
}

namespace {

// Whether the server's time a comes after b; its times are milliseconds that wrap around.
bool Later(guint32 a, guint32 b) { return static_cast<gint32>(a - b) > 0; }

}  // namespace

bool Form::on_key_press_event(GdkEventKey* event) {
  const guint16 key = event->hardware_keycode;
  if (!ProgramsKey(*event)) {
    // The engine hands a key that the page left back to the window, as the same press again,
    // once the page has answered: by then the key may be up again. A press no later than the
    // key's last release is such a one, and holds no key down.
    const auto released = released_at_.find(key);
    if (released == released_at_.end() || Later(event->time, released->second)) {
      focus_keys_down_.insert(key);
    }
    return Gtk::Window::on_key_press_event(event);
  }
  focus_keys_down_.erase(key);
  gtk_window_activate_key(gobj(), event);
  return true;
}

bool Form::on_key_release_event(GdkEventKey* event) {
  const guint16 key = event->hardware_keycode;
  released_at_[key] = event->time;
  if (focus_keys_down_.erase(key) == 0) return true;
  return Gtk::Window::on_key_release_event(event);
}

void Form::MakeModal(RuledWindow* centre_over) {
  set_modal(true);
  auto* owner = dynamic_cast<Gtk::Window*>(centre_over);
  if (!owner || !owner->get_window()) {
    set_position(Gtk::WIN_POS_CENTER);
    return;
  }
  set_transient_for(*owner);
  // The toolkit centres the window's own area, before the window manager has framed it, and
  // the manager may place it again: the centre of the frame goes over the centre of the
  // owner's frame, first with the owner's decorations as a guess at its own, then exactly
  // once its own frame is known. After that the window stays where the user puts it.
  CentreOver(*owner);
  add_events(Gdk::STRUCTURE_MASK | Gdk::PROPERTY_CHANGE_MASK);
  auto centre_when_framed = [this, owner] {
    Glib::RefPtr<Gdk::Window> window = get_window();
    if (!window) return;
    Gdk::Rectangle frame;
    window->get_frame_extents(frame);
    if (frame.get_width() <= window->get_width()) return;  // not framed yet
    CentreOver(*owner);
    centring_.disconnect();
    centring_on_map_.disconnect();
  };
  centring_ = signal_property_notify_event().connect([centre_when_framed](GdkEventProperty* event) {
    if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) centre_when_framed();
    return false;
  });
  centring_on_map_ = signal_map_event().connect([centre_when_framed](GdkEventAny*) {
    centre_when_framed();
    return false;
  });
}

void Form::CentreOver(Gtk::Window& owner) {
  Glib::RefPtr<Gdk::Window> theirs = owner.get_window();
  Gdk::Rectangle outer;
  theirs->get_frame_extents(outer);
  int width = 0;
  int height = 0;
  Glib::RefPtr<Gdk::Window> mine = get_window();
  Gdk::Rectangle frame;
  if (mine) mine->get_frame_extents(frame);
  if (mine && frame.get_width() > mine->get_width()) {
    width = frame.get_width();
    height = frame.get_height();
  } else {
    get_default_size(width, height);
    width += outer.get_width() - theirs->get_width();
    height += outer.get_height() - theirs->get_height();
  }
  move(outer.get_x() + (outer.get_width() - width) / 2,
       outer.get_y() + (outer.get_height() - height) / 2);
}

void Form::FixFrame() {
  set_resizable(false);
  signal_realize().connect(
      [this] { get_window()->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE); });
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
