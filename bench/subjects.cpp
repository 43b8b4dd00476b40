/*
 * Turns the program's own tables of menus, windows and pages into what the benchmark needs to
 * start and drive each program: command lines, window titles, key strokes and sizes in pixels. The
 * program and the reference are both described as a Subject, so the same steps can be run on
 * either. Titles, menu keys and pages are looked up in the tables, and a lookup that finds nothing
 * throws Broken rather than measuring the wrong thing. The functions keep no state between calls.
 */
#include "subjects.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "credits_dialog.h"
#include "main_menu.h"
#include "section_catalogue.h"
#include "suggestions_window.h"
#include "units.h"
#include "visualizer.h"

namespace orvando::bench {
namespace {

// The mnemonic of a menu caption: the letter after "&", in lower case, as xdotool names it.
std::string Mnemonic(std::string_view caption) {
  // A caption without "&", or with it as the last character, throws. One byte is taken, so the
  // letter has to be a single-byte character; the cast to unsigned char keeps tolower defined for
  // bytes above 127.
  const auto amp = caption.find('&');
  if (amp == std::string_view::npos || amp + 1 >= caption.size()) {
    throw Broken("el menú «" + std::string(caption) + "» no tiene letra");
  }
  return std::string(1,
                     static_cast<char>(std::tolower(static_cast<unsigned char>(caption[amp + 1]))));
}

// Returns a reference to the row inside kSections, not a copy.
const SectionRow& Calendar() {
  for (const SectionRow& row : kSections) {
    if (row.window == "frmCalendario") return row;
  }
  throw Broken("no hay ventana del calendario");
}

std::string Size(float width, float height) {
  return std::to_string(TwipsToPixels(width)) + "x" + std::to_string(TwipsToPixels(height));
}

}  // namespace

// Relies on the table's order: an item belongs to the last drop-down seen before it. With a
// drop-down "&Ver" followed by an item "&Tv", the item's keys are "alt+v" and then "t". A level 1
// row needs no second key, so that one stays empty.
MenuKeys KeysFor(std::string_view item) {
  std::string_view drop_down;
  for (const MenuRow& row : kMainMenu) {
    if (row.level == 1 && !row.handler) drop_down = row.caption;
    if (row.name != item) continue;
    if (row.level == 1) return {"alt+" + Mnemonic(row.caption), ""};
    return {"alt+" + Mnemonic(drop_down), Mnemonic(row.caption)};
  }
  throw Broken("no hay elemento de menú " + std::string(item));
}

Subject Program(const Session& session) {
  return {"el programa",
          "orvando",
          {session.options().program},
          session.options().program_env,
          std::string(kMainWindow.caption),
          KeysFor(Calendar().opened_by),
          std::string(Calendar().caption),
          KeysFor("mnuTv"),
          KeysFor("mnuExit")};
}

Subject Reference(const Session& session, Drawing drawing, bool busy) {
  // The first view at the size of the main window's pane, the second at the size of the
  // calendar window's client area.
  Subject s{"la referencia",
            "referencia",
            {session.options().reference_view, HomeUri(session),
             session.Uri(std::string(Calendar().start_path)), session.Uri(std::string(kTvPath)),
             "--size", Size(kMainWindow.pane.width, kMainWindow.pane.height), "--second-size",
             Size(Calendar().client_width, Calendar().client_height)},
            {},
            "Referencia",
            {"alt+c", ""},
            "Referencia 2",
            {"alt+t", ""},
            {"alt+s", ""}};
  // Each variant adds its suffix to the log's name, so that runs do not share one: both together
  // give "referencia-activa-composicion".
  if (busy) {
    s.argv.push_back("--busy");
    s.log += "-activa";
  }
  if (drawing == Drawing::kDefaultCompositing) {
    s.argv.push_back("--default-compositing");
    s.log += "-composicion";
  }
  return s;
}

std::vector<MenuWindow> ModelessWindows() {
  std::vector<MenuWindow> windows;
  for (const SectionRow& row : kSections)
    windows.push_back({std::string(row.caption), KeysFor(row.opened_by)});
  windows.push_back({std::string(kSuggestions.caption), KeysFor("mnuSugerencias")});
  return windows;
}

std::string CreditsTitle() { return std::string(kCredits.caption); }

std::pair<int, int> CreditsOkCentre() {
  // The panel's place, the panel's border of 2 pixels, the picture's place, and half the
  // picture (32 x 18 pixels).
  for (const CreditsImage& image : kCreditsImages) {
    if (image.name != "imgOk") continue;
    // Each place is converted to pixels by itself before the sum. A panel at 100 pixels with the
    // picture at 20 gives x = 100 + 2 + 20 + 16 = 138.
    return {TwipsToPixels(kCredits.panel_left) + 2 + TwipsToPixels(image.left) + 16,
            TwipsToPixels(kCredits.panel_top) + 2 + TwipsToPixels(image.top) + 9};
  }
  throw Broken("el diálogo de créditos no tiene imagen OK");
}

std::vector<std::string> ReferenceViews(const Session& session, bool shared, Drawing drawing) {
  std::vector<std::string> argv{session.options().reference_views,
                                shared ? "--shared" : "--separate"};
  if (drawing == Drawing::kDefaultCompositing) argv.push_back("--default-compositing");
  // Each view is two arguments, its size and then its address, so the pair must stay in this
  // order.
  auto add = [&](float width, float height, std::string_view path) {
    argv.push_back(Size(width, height));
    argv.push_back(session.Uri(std::string(path)));
  };
  add(kMainWindow.pane.width, kMainWindow.pane.height, kMainWindow.start_path);
  for (const SectionRow& row : kSections) {
    // Section rows hold the window's client size, so the inset comes off to get the pane; the
    // other two windows already give their pane's size.
    add(row.client_width - kPaneInset, row.client_height - kPaneInset, row.start_path);
  }
  add(kSuggestions.pane.width, kSuggestions.pane.height, kSuggestions.path);
  return argv;
}

// The two beyond the sections are the main window and the suggestions window; this must match the
// calls to add in ReferenceViews.
int ReferenceViewCount() { return static_cast<int>(std::size(kSections)) + 2; }

std::string HomeUri(const Session& session) {
  return session.Uri(std::string(kMainWindow.start_path));
}

std::string HomeTitle() {
  // Read from the page itself, so that a change of the sample site does not leave the peers'
  // wait looking for an old title.
  std::string path(ORVANDO_SAMPLE_SITE_DIR);
  path += kMainWindow.start_path;
  if (path.back() == '/') path += "index.html";
  std::ifstream in(path);
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto open = page.find("<title>");
  const auto close = page.find("</title>", open);
  // A page that could not be read is an empty string and ends here too.
  if (open == std::string::npos || close == std::string::npos)
    throw Broken("la portada " + path + " no tiene título");
  // 7 is the length of "<title>": with open at 10 and close at 22, the title is the 5 bytes from
  // 17.
  return page.substr(open + 7, close - open - 7);
}

}  // namespace orvando::bench
