#pragma once

#include <array>
#include <string_view>

namespace orvando {

class Visualizer;

// The main window's menu, in the order the items appear. Level 1 is the bar, level 2 the
// drop-down of the one level-1 item without a command. Captions keep their stored form,
// "&" before the mnemonic letter and trailing blanks included. A row with no handler and the
// caption "-" is a separator.
struct MenuRow {
  int order;
  int level;
  std::string_view name;
  std::string_view caption;
  void (Visualizer::*handler)();
};

extern const std::array<MenuRow, 14> kMainMenu;

}  // namespace orvando
