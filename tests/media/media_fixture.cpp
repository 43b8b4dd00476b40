/*
 * Gives the media tests two ways to observe a page: the pixels on the screen and the figures the
 * page reports to the test server. Grab asks the page, through Evaluate, where an element lies and
 * copies that part of the screen, and Changed compares two such copies. ReportReaches polls
 * Reported, which parses the newest report afresh through LastReport on each call, so no parsed
 * values are kept between calls.
 */
#include "media_fixture.h"

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "ready_state.h"

namespace orvando::testing {

std::string MediaTest::Evaluate(WebKitPane* pane, const std::string& script) {
  return ScriptResult(pane, script).value_or("");
}

bool MediaTest::Load(WebKitPane* pane, const std::string& path, std::chrono::milliseconds timeout) {
  pane->Navigate(server->root() + path);
  return PumpUntil([&] { return pane->ReadyState() == ReadyStateTracker::kComplete; }, timeout);
}

// The caller owns the returned pixbuf and must unref it; nullptr means the script failed or the
// element has no area.
GdkPixbuf* MediaTest::Grab(WebKitPane* pane, const std::string& selector) {
  const std::string where =
      Evaluate(pane, "(function(){var r=document.querySelector('" + selector +
                         "').getBoundingClientRect();return "
                         "[r.left,r.top,r.width,r.height].map(Math.round).join(',');})()");
  int x = 0, y = 0, w = 0, h = 0;
  std::istringstream in(where);
  char comma;
  if (!(in >> x >> comma >> y >> comma >> w >> comma >> h) || w <= 0 || h <= 0) return nullptr;
  GtkWidget* view = GTK_WIDGET(pane->view());
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(view), &ox, &oy);
  GtkAllocation at;
  gtk_widget_get_allocation(view, &at);
  // A widget without its own window gets its parent's here, so its offset inside that window must
  // be added.
  if (!gtk_widget_get_has_window(view)) ox += at.x, oy += at.y;
  // A strip inside the element's edges: the controls drawn over a video's lower part are left out.
  return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + x + 4, oy + y + 4, w - 8,
                                    h * 2 / 3);
}

// A missing grab or a change of size gives 0, the same as a still picture.
double MediaTest::Changed(GdkPixbuf* before, GdkPixbuf* after) {
  if (!before || !after) return 0;
  const int w = gdk_pixbuf_get_width(before), h = gdk_pixbuf_get_height(before);
  if (w != gdk_pixbuf_get_width(after) || h != gdk_pixbuf_get_height(after)) return 0;
  const int channels = gdk_pixbuf_get_n_channels(before);
  const int stride_a = gdk_pixbuf_get_rowstride(before), stride_b = gdk_pixbuf_get_rowstride(after);
  const guchar* a = gdk_pixbuf_read_pixels(before);
  const guchar* b = gdk_pixbuf_read_pixels(after);
  long changed = 0;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      for (int c = 0; c < 3; ++c) {
        // One colour channel more than 24 levels apart is enough, and the break counts each pixel
        // once.
        if (std::abs(a[row * stride_a + col * channels + c] -
                     b[row * stride_b + col * channels + c]) > 24) {
          ++changed;
          break;
        }
      }
    }
  }
  return static_cast<double>(changed) / (static_cast<double>(w) * h);
}

std::optional<std::map<std::string, std::string>> MediaTest::LastReport(
    const std::string& from) const {
  const auto reports = server->Reports(from);
  if (reports.empty()) return std::nullopt;
  std::map<std::string, std::string> values;
  std::istringstream in(reports.back());
  std::string pair;
  while (std::getline(in, pair, '&')) {
    // Splits at the first "=" only: "despues=canal=visto" gives the key "despues" and the value
    // "canal=visto".
    const auto eq = pair.find('=');
    if (eq != std::string::npos) values[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return values;
}

double MediaTest::Reported(const std::string& from, const std::string& key) const {
  const auto report = LastReport(from);
  if (!report || !report->contains(key)) return std::nan("");
  return std::strtod(report->at(key).c_str(), nullptr);
}

bool MediaTest::ReportReaches(const std::string& from, const std::string& key, double value,
                              std::chrono::milliseconds timeout) {
  // NaN compares false with any value, so a missing report or key keeps the wait going until the
  // timeout.
  return PumpUntil([&] { return Reported(from, key) >= value; }, timeout);
}

}  // namespace orvando::testing
