/*
 * Builds the JSON text that tells the accessibility client which menu items to press and which
 * windows to expect. WalkPlan puts it together from PathTo, which finds an item's row in kMainMenu
 * and passes captions through Spoken and then Quoted. A name the menu lacks throws, so no plan
 * with a missing step comes out.
 */
#include "menu_plan.h"

#include <stdexcept>

namespace orvando::testing {

std::string Spoken(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // A doubled mark is one literal ampersand: "A && B" reads "A & B", "&Ver" reads "Ver", and a
      // single mark at the end vanishes.
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += caption[++i];
      continue;
    }
    out += caption[i];
  }
  return out;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const MenuRow& MainMenuItem(std::string_view name) {
  for (const MenuRow& row : kMainMenu) {
    if (row.name == name) return row;
  }
  throw std::logic_error("no main-menu item " + std::string(name));
}

std::string PathTo(std::string_view name) {
  // The table lists each drop-down's items after the drop-down's own row on the bar.
  std::string_view drop_down;
  for (const MenuRow& row : kMainMenu) {
    // Kept up to date before the name is compared, so a level 2 match is prefixed with the nearest
    // level 1 caption above it.
    if (row.level == 1) drop_down = row.caption;
    if (row.name != name) continue;
    return "[" + (row.level == 2 ? Quoted(Spoken(drop_down)) + ", " : std::string()) +
           Quoted(Spoken(row.caption)) + "]";
  }
  throw std::logic_error("no main-menu item " + std::string(name));
}

std::string WalkPlan(std::string_view main, const std::vector<OpenStep>& open,
                     std::string_view credits, std::string_view last, bool ends) {
  std::string steps;
  for (const OpenStep& step : open) {
    steps += std::string(steps.empty() ? "" : ", ") + "{\"path\": " + PathTo(step.item) +
             ", \"window\": " + Quoted(step.window) + "}";
  }
  return "{\"main\": " + Quoted(main) + ", \"open\": [" + steps +
         "], \"dialog\": {\"path\": " + PathTo("mnuCreditos") + ", \"window\": " + Quoted(credits) +
         ", \"button\": \"OK\"}, \"" + (ends ? "end" : "after") + "\": " + PathTo(last) + "}";
}

}  // namespace orvando::testing
