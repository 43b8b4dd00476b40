#include "x_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <stdexcept>

namespace orvando::testing {

namespace {

// Windows go away between an event and the request that asks about them; those errors say
// nothing but that, and every request here copes with the answer it then gets. Xlib has one
// error handler per process: errors of other connections (the toolkit's, whose error traps
// rely on its own handler) go on to the handler that was there before.
std::mutex watched_mutex;
std::set<Display*> watched;
XErrorHandler previous_handler = nullptr;

int IgnoreWatchedErrors(Display* display, XErrorEvent* error) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(watched_mutex);
    if (watched.count(display)) return 0;
    previous = previous_handler;
  }
  return previous ? previous(display, error) : 0;
}

Atom net_wm_name = None;
Atom net_wm_pid = None;
Atom utf8_string = None;

std::string ReadTitle(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type, &format,
                         &count, &after, &data) == Success &&
      data && type == utf8_string && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  } else {
    XTextProperty text{};
    if (XGetWMName(display, window, &text) && text.value) {
      title.assign(reinterpret_cast<char*>(text.value), text.nitems);
      XFree(text.value);
    }
  }
  if (data) XFree(data);
  return title;
}

long ReadPid(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

}  // namespace

XWatch::XWatch(const std::string& display_name) {
  display_ = XOpenDisplay(display_name.c_str());
  if (!display_) throw std::runtime_error("cannot open the display " + display_name);
  {
    std::lock_guard<std::mutex> lock(watched_mutex);
    if (watched.empty()) {
      const XErrorHandler previous = XSetErrorHandler(IgnoreWatchedErrors);
      // Still in place from an earlier watcher when someone else set no handler since.
      if (previous != IgnoreWatchedErrors) previous_handler = previous;
    }
    watched.insert(display_);
  }
  net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
  net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
  utf8_string = XInternAtom(display_, "UTF8_STRING", False);
  if (pipe(wake_) != 0) throw std::runtime_error("XWatch: pipe failed");

  // Children of the root made from now on are reported; those already there are taken now.
  const Window root = DefaultRootWindow(display_);
  XSelectInput(display_, root, SubstructureNotifyMask);
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, root, &root_back, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) Track(children[i]);
    if (children) XFree(children);
  }
  XFlush(display_);
  thread_ = std::thread([this] { Loop(); });
}

XWatch::~XWatch() {
  if (thread_.joinable()) {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
  }
  close(wake_[0]);
  close(wake_[1]);
  if (display_) {
    XCloseDisplay(display_);
    std::lock_guard<std::mutex> lock(watched_mutex);
    watched.erase(display_);
    // The last watcher gives the handler back, unless another has been set since.
    if (watched.empty()) {
      const XErrorHandler current = XSetErrorHandler(previous_handler);
      if (current != IgnoreWatchedErrors) XSetErrorHandler(current);
    }
  }
}

void XWatch::Track(unsigned long window) {
  if (known_.count(window)) return;
  XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return;
  Known known;
  known.override_redirect = attributes.override_redirect;
  known_[window] = known;
  // It may have been mapped before the selection above took effect.
  Update(window, true);
}

void XWatch::Update(unsigned long window, bool reread_title) {
  auto it = known_.find(window);
  if (it == known_.end()) return;
  Known& known = it->second;
  XWindowAttributes attributes{};
  const bool viewable =
      XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  // A change is timed when the question finds it, not when the event that led to the question
  // was read: by the time an event queued behind others is taken, the window may have changed
  // again (a title's second property event, read after the window was hidden, would otherwise
  // date the hiding before it happened). The answer comes one round trip after the change at most.
  const auto at = std::chrono::steady_clock::now();
  bool changed = viewable != known.viewable;
  if (viewable && (!known.titled || reread_title)) {
    std::string title = ReadTitle(display_, window);
    if (!known.titled) known.pid = ReadPid(display_, window);
    known.titled = true;
    if (title != known.title) changed = true;
    known.title = std::move(title);
  }
  known.viewable = viewable;
  if (changed) Record(window, known, at);
}

void XWatch::Record(unsigned long window, const Known& known,
                    std::chrono::steady_clock::time_point at) {
  WindowChange change{at, window, known.pid, known.title, known.viewable, known.override_redirect};
  std::lock_guard<std::mutex> lock(mutex_);
  if (change.viewable) {
    viewable_[window] = change;
  } else {
    viewable_.erase(window);
  }
  changes_.push_back(std::move(change));
  changed_.notify_all();
}

void XWatch::Loop() {
  const int x_fd = ConnectionNumber(display_);
  for (;;) {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      const auto at = std::chrono::steady_clock::now();
      switch (event.type) {
        case CreateNotify:
          if (event.xcreatewindow.parent == DefaultRootWindow(display_)) {
            Track(event.xcreatewindow.window);
          }
          break;
        case MapNotify:
        case UnmapNotify:
        case ReparentNotify: {
          // A client becomes viewable when its frame is mapped as well: every change of
          // mapping may change whether any window is viewable.
          std::vector<unsigned long> windows;
          for (const auto& [w, k] : known_) windows.push_back(w);
          for (unsigned long w : windows) Update(w, false);
          break;
        }
        case PropertyNotify:
          if (event.xproperty.atom == net_wm_name || event.xproperty.atom == XA_WM_NAME) {
            Update(event.xproperty.window, true);
          }
          break;
        case DestroyNotify: {
          auto it = known_.find(event.xdestroywindow.window);
          if (it != known_.end()) {
            if (it->second.viewable) {
              it->second.viewable = false;
              Record(it->first, it->second, at);
            }
            known_.erase(it);
          }
          break;
        }
        default:
          break;
      }
    }
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, 1000);
    if (fds[1].revents & POLLIN) return;
  }
}

std::optional<WindowChange> XWatch::WaitFor(const std::function<bool(const WindowChange&)>& match,
                                            std::chrono::steady_clock::time_point since,
                                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t checked = 0;
  for (;;) {
    for (; checked < changes_.size(); ++checked) {
      const WindowChange& change = changes_[checked];
      if (change.at >= since && match(change)) return change;
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; checked < changes_.size(); ++checked) {
        const WindowChange& change = changes_[checked];
        if (change.at >= since && match(change)) return change;
      }
      return std::nullopt;
    }
  }
}

std::vector<WindowChange> XWatch::Viewable() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<WindowChange> result;
  for (const auto& [w, change] : viewable_) result.push_back(change);
  return result;
}

}  // namespace orvando::testing
