#pragma once

// What the benchmark starts and how a person would drive it: the program, whose titles, pages,
// sizes and menu letters come from its own tables, and the minimal reference programs on the
// same engine, which answer the same kind of keys.

#include <string>
#include <vector>

#include "bench.h"

namespace orvando::bench {

// One program measured side by side with the others: how to start it, the title of the window
// it shows first (once its page is complete), and the keys of the commands the figures use.
struct Subject {
  std::string what;  // for messages
  std::string log;   // name of its log
  std::vector<std::string> argv;
  Environment env;  // added to the session's
  std::string main_title;
  MenuKeys open_section;
  std::string section_title;
  MenuKeys load_tv;
  MenuKeys quit;
};

// How the reference programs set up the engine: as the program does, or with the engine's
// default compositing.
enum class Drawing { kSameSettings, kDefaultCompositing };

Subject Program(const Session& session);
// The one-view reference; busy makes it wait for its third page without blocking.
Subject Reference(const Session& session, Drawing drawing, bool busy = false);

// The windows the main menu opens without a modal loop, in the order the memory figure opens
// them: the sections in the catalogue's order, then the suggestions window.
struct MenuWindow {
  std::string title;
  MenuKeys keys;
};
std::vector<MenuWindow> ModelessWindows();
MenuKeys KeysFor(std::string_view item);
std::string CreditsTitle();
// Where the credits dialog's OK picture lies in its client area.
std::pair<int, int> CreditsOkCentre();

// The nine-view reference: the program's nine pages, each at the size of its pane, in one web
// process (shared) or one each.
std::vector<std::string> ReferenceViews(const Session& session, bool shared, Drawing drawing);
int ReferenceViewCount();

// The home page's title as the site gives it.
std::string HomeTitle();
std::string HomeUri(const Session& session);

}  // namespace orvando::bench
