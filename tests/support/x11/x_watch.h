#pragma once

// Watches the X server for top-level windows becoming visible or hidden and for their titles
// changing, from a thread of its own with its own connection. A window counts as shown when it
// is viewable: mapped, and inside a mapped frame of the window manager. Each change carries the
// time of this process's clock at which the watcher found it, at most one round trip after it
// happened: what timing figures need, and what no ready-made tool reports.
//
// Errors on its own connection (a window that goes between an event and the question about
// it) are ignored; those of other connections still reach the handler set before the first
// watcher, so it may run beside the toolkit (start it after the toolkit).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace orvando::testing {

struct WindowChange {
  std::chrono::steady_clock::time_point at;
  unsigned long window = 0;
  long pid = 0;  // _NET_WM_PID, 0 when the window has none
  std::string title;
  bool viewable = false;
  bool override_redirect = false;  // menus and other pop-ups
};

class XWatch {
 public:
  // Connects to the display and starts watching; throws std::runtime_error when it cannot.
  explicit XWatch(const std::string& display);
  ~XWatch();
  XWatch(const XWatch&) = delete;
  XWatch& operator=(const XWatch&) = delete;

  // The first change at or after since that matches, waiting up to timeout for it.
  std::optional<WindowChange> WaitFor(const std::function<bool(const WindowChange&)>& match,
                                      std::chrono::steady_clock::time_point since,
                                      std::chrono::milliseconds timeout);

  // The windows viewable right now.
  std::vector<WindowChange> Viewable();

 private:
  struct Known {
    bool viewable = false;
    bool override_redirect = false;
    bool titled = false;
    long pid = 0;
    std::string title;
  };

  void Loop();
  void Track(unsigned long window);
  void Update(unsigned long window, bool reread_title);
  void Record(unsigned long window, const Known& known, std::chrono::steady_clock::time_point at);

  Display* display_ = nullptr;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::map<unsigned long, Known> known_;  // watcher thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WindowChange> changes_;
  std::map<unsigned long, WindowChange> viewable_;
};

}  // namespace orvando::testing
