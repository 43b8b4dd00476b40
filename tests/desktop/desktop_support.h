#pragma once

// The parts of a desktop session the tests start for themselves: a session bus, a Wayland
// compositor (with or without XWayland), and what an X client can see of the program's launch
// feedback and pointer.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "folders.h"
#include "process_tools.h"

namespace orvando::testing {

// A private D-Bus session bus: its own configuration and socket, stopped with the object. The
// socket is at socket_path when one is given, as a session's bus in its runtime folder is.
class SessionBus {
 public:
  // Throws std::runtime_error when the bus does not come up.
  explicit SessionBus(const std::string& socket_path = "");
  ~SessionBus();
  const std::string& address() const { return address_; }
  // Whether someone owns the name on this bus now.
  bool HasOwner(const std::string& name) const;

 private:
  TemporaryFolder folder_{"orvando-bus"};
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

// Weston on its headless backend, drawn in software, in a runtime folder of its own (mode
// 0700). With XWayland it also serves an X display, whose window manager is weston's own.
class Weston {
 public:
  explicit Weston(bool xwayland);  // throws std::runtime_error when weston does not come up
  ~Weston();
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& socket() const { return socket_; }        // the value of WAYLAND_DISPLAY
  const std::string& x_display() const { return x_display_; }  // ":N", or empty
  std::string Log() const;

 private:
  TemporaryFolder folder_{"orvando-weston"};
  std::string runtime_dir_;
  std::string socket_;
  std::string x_display_;
  std::unique_ptr<ChildProcess> weston_;
};

// A session bus that activates nothing, and the accessibility bus its launcher starts on it,
// in the folder dir (made with mode 0700). This process's DBUS_SESSION_BUS_ADDRESS points at
// the session bus while the object lives; whatever the launcher started goes with it.
class AccessibilityBuses {
 public:
  explicit AccessibilityBuses(const std::string& dir);  // throws when a bus does not start
  ~AccessibilityBuses();
  AccessibilityBuses(const AccessibilityBuses&) = delete;
  AccessibilityBuses& operator=(const AccessibilityBuses&) = delete;
  const std::string& address() const { return address_; }
  std::string Log() const;

 private:
  std::string dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> session_;
  std::unique_ptr<ChildProcess> launcher_;
};

// GNOME's compositor, mutter, headless on one virtual monitor of 1280x1024, drawn in software:
// a Wayland display, and XWayland's X display with mutter as its window manager. It runs in a
// runtime folder of its own (mode 0700), on a session bus of its own, with its settings in
// memory, so nothing of it reaches the machine's session or another test's.
class Mutter {
 public:
  Mutter();  // throws std::runtime_error when mutter or its X server does not come up
  ~Mutter();
  Mutter(const Mutter&) = delete;
  Mutter& operator=(const Mutter&) = delete;
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& socket() const { return socket_; }            // the value of WAYLAND_DISPLAY
  const std::string& x_display() const { return x_display_; }      // ":N"
  const std::string& x_authority() const { return x_authority_; }  // the value of XAUTHORITY
  std::string Log() const;

 private:
  TemporaryFolder folder_{"orvando-mutter"};
  SessionBus bus_;
  std::string runtime_dir_;
  std::string socket_;
  std::string x_display_;
  std::string x_authority_;
  std::unique_ptr<ChildProcess> mutter_;
};

// A global test environment: a private home and a mutter session, with this process pointed
// at both (HOME and the XDG folders, XDG_RUNTIME_DIR, WAYLAND_DISPLAY, DISPLAY, XAUTHORITY) and
// nothing left of the session the tests were started from; no session bus is set, as on the
// virtual display. When mutter cannot be had, SetUp reports why and ends the executable with
// status 1, so that no test passes, nor looks skipped, for want of its desktop.
class MutterSession : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static MutterSession* Get();  // the environment set up last, or null
  const Mutter& mutter() const { return *mutter_; }

 private:
  std::unique_ptr<TemporaryFolder> home_;
  std::unique_ptr<Mutter> mutter_;
};

// Startup-notification messages broadcast on the root window of the X display named by
// DISPLAY, as a launcher sees them ("remove: ID=..." and the like), in the order seen.
// Collected on a thread of its own from construction on.
class StartupMessages {
 public:
  StartupMessages();
  ~StartupMessages();
  StartupMessages(const StartupMessages&) = delete;
  StartupMessages& operator=(const StartupMessages&) = delete;

  std::vector<std::string> Seen() const;
  // Waits until a message containing text has been seen.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Moves the pointer to x, y of the screen and returns the name of the cursor the X server
// shows there, as the XFixes extension reports it (empty for a cursor without a name: the
// frames of an animated cursor have none).
std::string CursorNameAt(int x, int y);

// Moves the pointer to x, y of the screen and tells whether the X server shows there the
// cursor of that name from the cursor theme, any frame of it, as the XFixes extension reports
// the image.
bool ShowsThemeCursor(int x, int y, const std::string& name);

}  // namespace orvando::testing
