#include "app_fixture.h"

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "xdo.h"

namespace orvando::testing {

void AppTest::ClickElement(WebKitPane* pane, const std::string& selector) {
  ASSERT_NE(pane, nullptr);
  // A pointer click where the page shows the element, as a person's own action.
  const std::string script = "(function(){var r=document.querySelector('" + selector +
                             "').getBoundingClientRect(); return "
                             "Math.round(r.left+4)+','+Math.round(r.top+r.height/2);})()";
  std::string where;
  bool done = false;
  struct Result {
    std::string* where;
    bool* done;
  } result{&where, &done};
  webkit_web_view_evaluate_javascript(
      pane->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* async, gpointer data) {
        auto* r = static_cast<Result*>(data);
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, nullptr)) {
          char* text = jsc_value_to_string(value);
          *r->where = text;
          g_free(text);
          g_object_unref(value);
        }
        *r->done = true;
      },
      &result);
  ASSERT_TRUE(PumpUntil([&] { return done; }, 5s));
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(where.c_str(), "%d,%d", &x, &y), 2) << where;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(pane->view())), &ox, &oy);
  GtkAllocation at;
  gtk_widget_get_allocation(GTK_WIDGET(pane->view()), &at);
  if (!gtk_widget_get_has_window(GTK_WIDGET(pane->view()))) ox += at.x, oy += at.y;
  ClickAt(ox + x, oy + y);
}

std::pair<int, int> AppTest::ScreenCentre(Gtk::Widget& widget) {
  int x = 0, y = 0;
  widget.get_window()->get_origin(x, y);
  Gtk::Allocation at = widget.get_allocation();
  if (widget.get_has_window()) at.set_x(0), at.set_y(0);
  return {x + at.get_x() + at.get_width() / 2, y + at.get_y() + at.get_height() / 2};
}

void AppTest::Click(Gtk::Widget& widget) {
  const auto [x, y] = ScreenCentre(widget);
  ClickAt(x, y);
}

unsigned long AppTest::XidOf(Gtk::Window& window) {
  return GDK_WINDOW_XID(window.get_window()->gobj());
}

}  // namespace orvando::testing
