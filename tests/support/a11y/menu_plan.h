#pragma once

// What the tests that drive the program through the accessibility bus hand to the AT-SPI
// client (walk_menus.py): the menu items by the names a screen reader reads, and the plan of
// the walk, as JSON.

#include <string>
#include <string_view>
#include <vector>

#include "main_menu.h"

namespace orvando::testing {

// What a screen reader reads for a caption: its text without the mnemonic marks.
std::string Spoken(std::string_view caption);

// The text as a JSON string.
std::string Quoted(std::string_view text);

// The main menu's row of that name. Throws std::logic_error when there is none.
const MenuRow& MainMenuItem(std::string_view name);

// The item's path of names from the main window's bar, as JSON: the drop-down's first for an
// item in it.
std::string PathTo(std::string_view name);

// A window the walk opens: by the main menu's item of that name, titled window.
struct OpenStep {
  std::string item;
  std::string window;
};

// The walk: from the main window, every window of open in turn, then the credits dialog
// (titled credits) opened from the menu and closed by its OK button, then the main menu's item
// last pressed; with ends, as the item that ends the program, whose press is reported.
std::string WalkPlan(std::string_view main, const std::vector<OpenStep>& open,
                     std::string_view credits, std::string_view last, bool ends);

}  // namespace orvando::testing
