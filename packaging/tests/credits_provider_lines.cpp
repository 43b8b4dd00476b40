// Prints the provider's lines as the credits dialog shows them (its name, its place, its
// address), one a line, for the packaging test that compares them with the package's files.
#include <iostream>
#include <string_view>

#include "credits_dialog.h"

int main() {
  for (std::string_view name : {"Label1", "Label5", "Label2"}) {
    bool found = false;
    for (const orvando::CreditsLabel& label : orvando::kCreditsLabels) {
      if (label.name == name) {
        std::cout << label.text << '\n';
        found = true;
      }
    }
    if (!found) {
      std::cerr << "the credits dialog has no " << name << '\n';
      return 1;
    }
  }
  return 0;
}
