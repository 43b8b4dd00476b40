#pragma once

// The program's own windows in the test process, on a virtual display, against the sample
// site with its generated media and live feeds, with a sound server of the test's own.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_fixture.h"
#include "sound_server.h"

namespace orvando::testing {

class MediaTest : public AppTest {
 protected:
  void SetUp() override {
    // Before the engine starts: its sandbox lets the web process reach the sound server only
    // if the server's folder exists when the process is made.
    sound = std::make_unique<SoundServer>();
    AppTest::SetUp();
  }
  void TearDown() override {
    AppTest::TearDown();
    sound.reset();
  }

  // Runs a script in the pane's page and returns its result as text ("" on failure).
  static std::string Evaluate(WebKitPane* pane, const std::string& script);
  // Navigates the pane as LoadPage does and pumps until it reads 4.
  bool Load(WebKitPane* pane, const std::string& path, std::chrono::milliseconds timeout = 20s);

  // The pixels the screen shows where the page draws the element, as the X server has them.
  static GdkPixbuf* Grab(WebKitPane* pane, const std::string& selector);
  // The share of pixels that differ clearly between two grabs of the same size.
  static double Changed(GdkPixbuf* before, GdkPixbuf* after);

  // The last report the page sent under the name, as its parameters; nullopt if none.
  std::optional<std::map<std::string, std::string>> LastReport(const std::string& from) const;
  // A number of the last report; NaN when there is none.
  double Reported(const std::string& from, const std::string& key) const;
  // Pumps until the last report under the name has the key at or above the value.
  bool ReportReaches(const std::string& from, const std::string& key, double value,
                     std::chrono::milliseconds timeout);

  std::unique_ptr<SoundServer> sound;
};

}  // namespace orvando::testing
