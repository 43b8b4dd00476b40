#include "menu_bar.h"

#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

#include "mnemonic.h"

namespace orvando {

Gtk::MenuItem& AddMenuItem(Gtk::MenuShell& shell, std::string_view caption,
                           std::function<void()> command, bool on_bar) {
  auto* item = Gtk::manage(new Gtk::MenuItem(ToMnemonic(caption), true));
  if (command) {
    item->signal_activate().connect([item, command] {
      // Assistive technologies press an item from inside their call into the program, with
      // no input event behind it. A command that waits there (for a page, for a modal dialog)
      // would hold that call, and every later question of theirs, until it ends: it runs from
      // the main loop instead, as soon as the call has returned.
      if (gtk_get_current_event_time() == GDK_CURRENT_TIME) {
        Glib::signal_idle().connect_once(sigc::track_obj(command, *item));
      } else {
        command();
      }
    });
    if (on_bar) {
      // The toolkit ignores a release that comes soon after the press on a bar item; the
      // command runs on the release here instead, and the toolkit's own handling is skipped
      // so that a slow click does not run it twice.
      item->signal_button_release_event().connect(
          [item, &shell](GdkEventButton* event) {
            if (event->button != 1) return false;
            shell.deactivate();
            item->activate();
            return true;
          },
          false);
    }
  }
  shell.append(*item);
  return *item;
}

}  // namespace orvando
