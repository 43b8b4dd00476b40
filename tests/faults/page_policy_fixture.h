#pragma once

// The cases on what a page may do: hostile pages from the suite's own server, the program on
// its home page, and what the cases look at besides the page's reports to the server: the
// program's dialogs for pages' alerts and questions, and how many of them ever showed.

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>
#include <utility>
#include <vector>

#include "fault_app.h"
#include "section_window.h"

namespace orvando::testing {

// The title of the program's dialogs for pages' alerts and questions.
inline constexpr const char* kDialogTitle = "Mensaje de la página";

// The program's dialogs for pages' alerts and questions that are on the screen.
std::vector<Gtk::Window*> PageDialogs();

// The labels of a dialog's buttons, in order: dismissing first, then accepting.
std::vector<std::string> ButtonLabels(Gtk::Window& dialog);

// The dialog's accepting button.
Gtk::Widget* AcceptButton(Gtk::Window& dialog);

class PagePolicyTest : public FaultPagesTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A page of the suite's own server.
  std::string Page(const std::string& name) const { return pages->root() + "/_fixtures/" + name; }
  // How often the pages told the site that something happened.
  int Reported(const std::string& what) const {
    return pages->RequestCount("/_fixtures/informe/" + what);
  }

  // The wheel over each pane and Down in its window, again and again, as a person reading
  // does, until the engine reads the watched pane's web process unresponsive (or the program
  // has ended the process for it, which leaves a new one that answers).
  bool UsedUntilUnresponsive(const std::vector<std::pair<Gtk::Window*, WebKitPane*>>& used,
                             WebKitPane* watched, const int& terminations);
  // Opens the first section window and loads the page that asks one question there; gives the
  // window once its question shows, or nullptr (the case has failed) when it never did.
  SectionWindow* SectionAsking(Visualizer& main);
  // A key press and its release, given to the pane's view as its window gives them.
  static void GiveKey(WebKitPane* pane, guint keyval);

  // Every dialog of the program's for a page that showed during the case, however briefly.
  int dialogs_shown = 0;

 private:
  unsigned long show_hook_ = 0;
};

}  // namespace orvando::testing
