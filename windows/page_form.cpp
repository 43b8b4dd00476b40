#include "page_form.h"

#include <cstdio>

#include "screen.h"
#include "units.h"
#include "wait_feedback.h"

namespace orvando {

std::string CssColour(std::uint32_t bgr) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", bgr & 0xFFu, (bgr >> 8) & 0xFFu,
                (bgr >> 16) & 0xFFu);
  return text;
}

PageForm::PageForm(PageContext context, TwipRect pane, StartedView started)
    : context_(std::move(context)) {
  add(box_);
  area_.set_hexpand(true);
  area_.set_vexpand(true);
  box_.pack_end(area_, Gtk::PACK_EXPAND_WIDGET);
  WebBrowser1 = std::make_shared<WebKitPane>(area_, pane.left, pane.top, pane.width, pane.height,
                                             std::move(started));
  box_.show();
  area_.show();
}

void PageForm::LoadPage(std::string_view path, Shown shown) {
  // A window still hidden for its first page is made ready to show while the page loads:
  // realized, it only has to be mapped once the page is complete.
  if (!get_realized()) realize();
  BusyScope busy(*this);
  WaitFeedback feedback;
  WebBrowser1->ShowNextPage(shown);
  orvando::LoadPage(WebBrowser1, PageAddress(context_.site_root, path), *context_.events,
                    context_.load_bound);
}

void PageForm::FixAreaSize(float width, float height) {
  const double dpi = ScreenDpi();
  area_.set_size_request(TwipsToPixels(width, dpi), TwipsToPixels(height, dpi));
}

}  // namespace orvando
