#pragma once

#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>

#include <functional>
#include <string_view>

namespace orvando {

// Adds an item with a stored caption ("&" before its mnemonic letter) to a menu bar or a
// drop-down. An item directly on a bar with no drop-down of its own runs its command on one
// click: the toolkit alone would only select it when the click is quick. A command chosen
// without an input event (by an assistive technology) runs from the main loop, just after.
Gtk::MenuItem& AddMenuItem(Gtk::MenuShell& shell, std::string_view caption,
                           std::function<void()> command, bool on_bar);

}  // namespace orvando
