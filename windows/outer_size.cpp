/*
 * Measures a window in pixels: from its client area plus a twip allowance on Wayland, otherwise
 * from the frame extents GDK reports.
 */
#include "outer_size.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <gdkmm/window.h>

#include "screen.h"
#include "units.h"

namespace orvando {

Gdk::Rectangle OuterSize(Gtk::Window& window, const Gtk::Widget& client_area,
                         FrameAllowance allowance) {
  Gdk::Rectangle frame;
  Glib::RefPtr<Gdk::Window> gdk_window = window.get_window();
  // Before the window is realized the result is an empty rectangle.
  if (!gdk_window) return frame;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_WINDOW(gdk_window->gobj())) {
    const double dpi = ScreenDpi();
    // Only the size is set; x and y stay zero.
    frame.set_width(client_area.get_allocated_width() + TwipsToPixels(allowance.width, dpi));
    frame.set_height(client_area.get_allocated_height() + TwipsToPixels(allowance.height, dpi));
    return frame;
  }
#endif
  gdk_window->get_frame_extents(frame);
  return frame;
}

}  // namespace orvando
