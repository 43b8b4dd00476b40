#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "folders.h"

// Xlib last: its macros (Status, None, Bool) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the server and the window manager get to come up. Both start in well under a second
// on an idle machine; the margin is for a loaded build machine running tests in parallel.
constexpr std::chrono::milliseconds kStartBound{20000};
// How long each of them gets to exit after SIGTERM before it is killed.
constexpr std::chrono::milliseconds kStopGrace{3000};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The window named by a WINDOW property of window, or None.
Window WindowProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  Window result = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &remaining, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    result = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return result;
}

// Whether a window manager that follows the freedesktop hints runs on the display: the root
// window names a check window, and that window names itself. A manager that died leaves the
// root's property behind but not its window, which the second read catches.
bool WindowManagerRuns(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  // Reading a property of a window that no longer exists is an X error, and Xlib's default
  // handler ends the process on any error.
  XErrorHandler previous = XSetErrorHandler(IgnoreXErrors);
  const Window child = WindowProperty(display, DefaultRootWindow(display), check);
  const bool runs = child != None && WindowProperty(display, child, check) == child;
  XSync(display, False);
  XSetErrorHandler(previous);
  return runs;
}

// Reads from fd until a line end, the end of the input or the timeout, whichever comes first.
std::string ReadLine(int fd, std::chrono::milliseconds timeout, bool* timed_out) {
  const auto deadline = Clock::now() + timeout;
  std::string text;
  *timed_out = false;
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      *timed_out = true;
      break;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    char buffer[64];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // The server exited without naming a display.
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// The window manager's configuration: one desktop and none of the default key and mouse
// bindings, so that every key typed and every click made reaches the windows on the screen
// instead of switching desktops or opening menus.
constexpr const char* kWindowManagerConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus>
    <focusNew>yes</focusNew>
    <followMouse>no</followMouse>
  </focus>
  <placement>
    <policy>Smart</policy>
  </placement>
  <desktops>
    <number>1</number>
  </desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

}  // namespace

XSession::XSession(const std::string& log_dir) : log_dir_(log_dir) {
  try {
    StartServer();
    StartWindowManager();
  } catch (...) {
    window_manager_.reset();
    server_.reset();
    throw;
  }
}

XSession::~XSession() {
  // The window manager goes first: it is a client of the server and would otherwise report the
  // lost connection as an error in its log.
  if (window_manager_) window_manager_->Terminate(kStopGrace);
  if (server_) server_->Terminate(kStopGrace);
}

ChildProcess::Options XSession::Options(const std::string& log_name) const {
  // The server and the manager keep their own home and XDG folders beside their logs, so what
  // they write (the manager's log, for one) never lands among the files of those who use the
  // screen.
  ChildProcess::Options options;
  options.output_path = (fs::path(log_dir_) / log_name).string();
  options.env = PrivateHome(log_dir_);
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"};
  return options;
}

std::string XSession::LogTail(const std::string& name) const {
  std::ifstream in(log_dir_ + "/" + name);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) return " (" + name + " is empty)";
  constexpr std::size_t kTail = 2000;
  return "; end of " + name + ":\n" +
         (text.size() > kTail ? text.substr(text.size() - kTail) : text);
}

void XSession::StartServer() {
  // The server picks a free display number itself and writes it to this pipe once it accepts
  // connections, which rules out races with other servers started at the same time.
  int number_pipe[2];
  if (pipe2(number_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  ChildProcess::Options options = Options("xvfb.log");
  options.inherit_fds = {number_pipe[1]};
  try {
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(number_pipe[1]), "-screen",
                                 "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        options);
  } catch (...) {
    close(number_pipe[0]);
    close(number_pipe[1]);
    throw;
  }
  close(number_pipe[1]);
  bool timed_out = false;
  std::string number = ReadLine(number_pipe[0], kStartBound, &timed_out);
  close(number_pipe[0]);
  std::erase_if(number, [](char c) { return c < '0' || c > '9'; });
  if (number.empty()) {
    throw std::runtime_error(std::string("Xvfb ") +
                             (timed_out ? "did not report a display in time" : "exited") +
                             LogTail("xvfb.log"));
  }
  display_ = ":" + number;

  Display* connection = nullptr;
  WaitUntil(
      [&] {
        connection = XOpenDisplay(display_.c_str());
        return connection != nullptr || !server_->Running();
      },
      kStartBound, std::chrono::milliseconds(50));
  if (connection == nullptr) {
    throw std::runtime_error("Xvfb on display " + display_ + " does not accept connections" +
                             LogTail("xvfb.log"));
  }
  XCloseDisplay(connection);
}

void XSession::StartWindowManager() {
  const std::string config = log_dir_ + "/openbox-rc.xml";
  std::ofstream(config) << kWindowManagerConfig;
  ChildProcess::Options options = Options("openbox.log");
  options.env["DISPLAY"] = display_;
  window_manager_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openbox", "--config-file", config, "--sm-disable"}, options);

  Display* connection = XOpenDisplay(display_.c_str());
  if (connection == nullptr) {
    throw std::runtime_error("cannot connect to " + display_ + " to look for the window manager");
  }
  const bool runs =
      WaitUntil([&] { return WindowManagerRuns(connection) || !window_manager_->Running(); },
                kStartBound, std::chrono::milliseconds(50)) &&
      window_manager_->Running();
  XCloseDisplay(connection);
  if (!runs) {
    throw std::runtime_error(
        std::string("openbox ") +
        (window_manager_->Running() ? "did not take over the display in time" : "exited") +
        LogTail("openbox.log"));
  }
}

}  // namespace orvando::testing
