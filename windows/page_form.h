#pragma once

#include <gtkmm/box.h>
#include <gtkmm/layout.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "form.h"
#include "page_loader.h"
#include "webkit_pane.h"

namespace orvando {

// What every page-showing window takes from the program: where the site is, whose events to
// process while it waits, and how long a wait may hold its caller.
struct PageContext {
  std::string site_root;
  EventSource* events = nullptr;
  std::chrono::milliseconds load_bound = kLoadBound;
};

// A rectangle in twips.
struct TwipRect {
  float left, top, width, height;
};

// A colour written 0x00BBGGRR, as the window definitions give it, in CSS form.
std::string CssColour(std::uint32_t bgr);

// A window that owns one browser pane, WebBrowser1, inside a clipping area: whatever part of
// the pane lies outside the window is cut off by it.
class PageForm : public Form {
 public:
  // With a started view, the pane takes it over (see WebKitPane).
  PageForm(PageContext context, TwipRect pane, StartedView started = {});

  void DropPane() override { WebBrowser1.reset(); }

  // The pane, while the window has one; the tests read what it shows.
  WebKitPane* pane() const { return WebBrowser1.get(); }

 protected:
  // Loads the site root followed by the path and waits until the pane reports it complete.
  void LoadPage(std::string_view path, Shown shown = Shown::kByProgram);

  Gtk::Box& content() { return box_; }
  Gtk::Layout& area() { return area_; }
  // The area's size in twips; a fixed window takes its client size from it.
  void FixAreaSize(float width, float height);

  PageContext context_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Layout area_;
  std::shared_ptr<WebKitPane> WebBrowser1;
};

}  // namespace orvando
