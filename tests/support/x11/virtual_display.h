#pragma once

// The screen the GUI tests run on: a private X server with a window manager, and a private,
// empty home directory, both made fresh for each test executable and removed after it.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "folders.h"
#include "process_tools.h"
#include "x_session.h"

namespace orvando::testing {

// A global test environment. Its SetUp gives the process a temporary HOME (with every XDG
// directory inside it) and an X server of 1280x1024 pixels with a window manager, and points
// DISPLAY at it. When either cannot be had, SetUp reports why and ends the executable with
// status 1 before any test runs, so the GUI tests never pass, nor are skipped, for want of a
// screen. gtest only sets environments up when it is about to run tests, so
// listing the tests (--gtest_list_tests) needs neither.
class VirtualDisplay : public ::testing::Environment {
 public:
  VirtualDisplay();
  ~VirtualDisplay() override;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  void SetUp() override;
  void TearDown() override;

  // The environment installed by InstallVirtualDisplay, or null.
  static VirtualDisplay* Get();

  // The value DISPLAY has for the tests, such as ":3".
  std::string display() const { return display_; }
  // The temporary home directory, the value of HOME for the tests.
  std::string home() const { return home_ ? home_->path() : ""; }

  // XDG_RUNTIME_DIR for the tests, a directory of mode 0700 inside the home.
  std::string runtime_dir() const { return home_ ? home_->path() + "/.runtime" : ""; }

  // Every regular file under the temporary home, found anew on each call, as absolute paths in
  // sorted order. Files the harness itself put there before the first test are left out, so a
  // program that writes nothing leaves this list empty. The runtime directory is part of the
  // home and its files are listed too; a test that tolerates what the toolkit and the engine
  // keep there while they run (lock and sandbox files) filters by runtime_dir().
  std::vector<std::string> FilesUnderHome() const;

  // Leaves the temporary home and the logs of the X server and the window manager in place
  // after the run, and names their directories on standard error, so that what a failed test
  // wrote can be looked at. Setting ORVANDO_KEEP_GUI_HOME to a non-empty value does the same.
  void KeepHome() { keep_home_ = true; }

  // The directory with the logs of the X server and the window manager; outside the home.
  std::string harness_dir() const { return harness_ ? harness_->path() : ""; }

 private:
  std::string Start();

  std::unique_ptr<TemporaryFolder> home_;
  std::unique_ptr<TemporaryFolder> harness_;
  std::string display_;
  std::set<std::string> harness_files_;
  std::unique_ptr<XSession> session_;
  bool keep_home_ = false;
};

// Registers a global test environment that gives the tests' process its own network for a
// program built for this loopback port (see own_loopback.h). Register it after the
// environment that starts the X server: the server picks a free display number by trying to
// listen on it, which in a network of its own it always could, and would take the number of
// another run's server. Clients in the new network reach it through its socket file.
void InstallOwnLoopback(int port);

// Registers a VirtualDisplay as a global test environment; call it after InitGoogleTest.
void InstallVirtualDisplay();

// The whole main of a GUI test executable: parses gtest's flags, installs the virtual display
// and runs the tests. It leaves the toolkit alone, because the toolkit may only be initialised
// once DISPLAY names the virtual display, that is, inside the tests. With a fixed port (that of
// a program built for a loopback site root), the tests' process first takes its own network
// once its display runs (see InstallOwnLoopback), so that any number of runs use that port at
// once.
int RunGuiTests(int argc, char** argv, int fixed_port = 0);

// Initialises GTK and gtkmm for this process; later calls do nothing. Tests call it (in their
// fixture's SetUp, for example) before they create widgets. Throws std::runtime_error when the
// toolkit cannot open the display.
void InitToolkit();

}  // namespace orvando::testing
