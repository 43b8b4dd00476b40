/*
 * Runs scripts in a pane's page and turns places in pages and widgets into screen coordinates for
 * real pointer clicks. ScriptResult starts an asynchronous evaluation and pumps the event loop
 * until the callback delivers the text. ClickElement uses it to find an element and adds the
 * view's position on the screen, while Click takes a widget's middle from ScreenCentre.
 */
#include "app_fixture.h"

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "xdo.h"

namespace orvando::testing {

std::optional<std::string> ScriptResult(WebKitPane* pane, const std::string& script,
                                        std::chrono::milliseconds timeout) {
  if (pane == nullptr) return std::nullopt;
  // The answer may come after the caller has given up on it, or never when the web process
  // dies meanwhile; it lives on the heap and whoever comes last frees it.
  struct Answer {
    std::string text;
    bool done = false;
    bool abandoned = false;
  };
  auto* answer = new Answer;
  webkit_web_view_evaluate_javascript(
      pane->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        // A script that throws gives no value; the text stays empty but the wait still ends, so
        // the caller gets "" and not nullopt.
        if (value) {
          char* text = jsc_value_to_string(value);
          answer->text = text;
          g_free(text);
          g_object_unref(value);
        }
        if (answer->abandoned) {
          delete answer;
        } else {
          answer->done = true;
        }
      },
      answer);
  if (!PumpUntil([answer] { return answer->done; }, timeout)) {
    answer->abandoned = true;
    return std::nullopt;
  }
  std::string text = std::move(answer->text);
  delete answer;
  return text;
}

// The selector lands inside a single-quoted script string, so it must hold no single quote. The
// page is not scrolled, so the element must already be in view.
void AppTest::ClickElement(WebKitPane* pane, const std::string& selector) {
  ASSERT_NE(pane, nullptr);
  // A pointer click where the page shows the element, as a person's own action.
  const std::string script = "(function(){var r=document.querySelector('" + selector +
                             "').getBoundingClientRect(); return "
                             "Math.round(r.left+4)+','+Math.round(r.top+r.height/2);})()";
  const std::optional<std::string> where = ScriptResult(pane, script);
  ASSERT_TRUE(where) << "the page did not say where " << selector << " is";
  int x = 0, y = 0;
  // An element at left 100, top 40, height 34 answers "104,57". A selector that matches nothing
  // answers "", which fails here.
  ASSERT_EQ(std::sscanf(where->c_str(), "%d,%d", &x, &y), 2) << *where;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(pane->view())), &ox, &oy);
  GtkAllocation at;
  gtk_widget_get_allocation(GTK_WIDGET(pane->view()), &at);
  // Without a window of its own the view reports its parent's, so its offset in there has to be
  // added.
  if (!gtk_widget_get_has_window(GTK_WIDGET(pane->view()))) ox += at.x, oy += at.y;
  ClickAt(ox + x, oy + y);
}

std::pair<int, int> AppTest::ScreenCentre(Gtk::Widget& widget) {
  int x = 0, y = 0;
  widget.get_window()->get_origin(x, y);
  Gtk::Allocation at = widget.get_allocation();
  // A widget's own window already starts at its corner, so adding the allocation's position would
  // count it twice.
  if (widget.get_has_window()) at.set_x(0), at.set_y(0);
  return {x + at.get_x() + at.get_width() / 2, y + at.get_y() + at.get_height() / 2};
}

void AppTest::Click(Gtk::Widget& widget) {
  const auto [x, y] = ScreenCentre(widget);
  ClickAt(x, y);
}

// Needs a realized window on the X11 backend, since the id comes from its GDK window.
unsigned long AppTest::XidOf(Gtk::Window& window) {
  return GDK_WINDOW_XID(window.get_window()->gobj());
}

}  // namespace orvando::testing
