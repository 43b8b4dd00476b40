#pragma once

#include <gdkmm/rectangle.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace orvando {

// What the frame, the caption bar and the menu bar add to a window's client area in the
// window definitions, in twips: a definition that puts the client area's corner at left, top
// puts the outer corner at the screen's corner, and the frame is as wide at the right and at
// the bottom as at the left.
struct FrameAllowance {
  float width, height;
};
inline constexpr FrameAllowance kSizableFrame{2 * 60, 750 + 60};
inline constexpr FrameAllowance kFixedFrame{2 * 45, 735 + 45};

// The window's outer size in pixels, frame included, as the fitting rule reads it. On X11 it
// is the frame the window manager reports. A Wayland client cannot learn its frame: the
// compositor draws it, or the toolkit draws one with a shadow around it that belongs to no
// frame; there the outer size is the client area plus the definition's allowance.
Gdk::Rectangle OuterSize(Gtk::Window& window, const Gtk::Widget& client_area,
                         FrameAllowance allowance);

}  // namespace orvando
