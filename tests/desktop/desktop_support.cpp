/*
 * Starts the desktop the GUI tests run on and inspects what it shows: private D-Bus buses,
 * headless Wayland compositors with XWayland, startup notifications and cursors. The server
 * classes share one shape: the constructor writes any configuration into a private folder,
 * launches a child process, waits until it answers and throws with the log's text if it does not.
 * MutterSession ties them together for a whole test run by putting mutter's sockets and display
 * into this process's environment, which later child processes inherit. The X helpers at the end
 * open the display named by DISPLAY, so they need that environment to be in place first.
 */
#include "desktop_support.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace orvando::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Upper bound for a server to come up, shared by the wait for the bus address and the waits for
// both compositors.
constexpr auto kStartBound = 20s;

// A file that cannot be opened reads as an empty string, so logs can be polled before their server
// has created them and added to error messages without a check.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line from the descriptor, without its end; empty when none came within the timeout.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  // Characters are read one at a time so that nothing after the newline is taken from the
  // descriptor. A line cut short by the deadline or by the end of the stream is dropped, not
  // returned in part: "unix:pa" without its newline gives an empty string.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The wait is at least 1 ms because the deadline may pass between the loop's test and this
    // call, and poll takes a negative timeout as waiting without end.
    if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

}  // namespace

// Starts a dbus-daemon with a configuration of its own and learns its address from the daemon's
// standard output. With an empty socket_path the daemon picks a socket name inside the private
// folder, so the address is known only once it is printed; otherwise the socket is at the path
// given.
SessionBus::SessionBus(const std::string& socket_path) {
  const std::string config = folder_.path() + "/session.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <type>session</type>\n"
         "  <listen>"
      << (socket_path.empty() ? "unix:dir=" + folder_.path() : "unix:path=" + socket_path)
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
         "  </policy>\n</busconfig>\n";
  // The daemon prints its address into this pipe. O_CLOEXEC keeps both ends from leaking into
  // other child processes, where a stray write end would hide the end of the stream.
  int address_pipe[2];
  if (pipe2(address_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  ChildProcess::Options options;
  options.stdout_fd = address_pipe[1];
  options.output_path = folder_.path() + "/dbus.log";
  try {
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork",
                                 "--nopidfile", "--print-address=1"},
        options);
  } catch (...) {
    // The descriptors are plain integers that no destructor closes, so both ends are closed by
    // hand before the error goes on.
    close(address_pipe[0]);
    close(address_pipe[1]);
    throw;
  }
  // Our copy of the write end must go before reading: while it is open, a daemon that dies early
  // gives no end of stream, and ReadLine would wait out the full 20 seconds.
  close(address_pipe[1]);
  address_ = ReadLine(address_pipe[0], kStartBound);
  close(address_pipe[0]);
  if (address_.empty()) {
    throw std::runtime_error("dbus-daemon gave no address: " +
                             ReadAll(folder_.path() + "/dbus.log"));
  }
}

SessionBus::~SessionBus() {
  if (daemon_) daemon_->Terminate();
}

// Asks the bus by its explicit address, so the answer does not depend on DBUS_SESSION_BUS_ADDRESS.
// A failed command throws, which leaves false to mean that the bus answered and the name has no
// owner.
bool SessionBus::HasOwner(const std::string& name) const {
  const CommandResult result =
      RunCommand({"dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  if (!result.ok()) throw std::runtime_error("dbus-send failed: " + result.err);
  return result.out.find("boolean true") != std::string::npos;
}

// Starts a headless weston and returns once its Wayland socket exists and, if asked for, its log
// names the X display of XWayland.
Weston::Weston(bool xwayland) {
  runtime_dir_ = folder_.path() + "/runtime";
  fs::create_directories(runtime_dir_);
  fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
  // The process id keeps the socket names of test programs running at the same time apart.
  socket_ = "orvando-" + std::to_string(getpid());
  std::vector<std::string> argv{"weston",
                                "--backend=headless-backend.so",
                                "--socket=" + socket_,
                                "--width=1280",
                                "--height=1024",
                                "--use-pixman",
                                "--idle-time=0",
                                "--log=" + folder_.path() + "/weston.log"};
  if (xwayland) argv.push_back("--xwayland");
  ChildProcess::Options options;
  options.output_path = folder_.path() + "/weston.out";
  options.env = {{"XDG_RUNTIME_DIR", runtime_dir_}, {"HOME", folder_.path()}};
  // The variables of a surrounding desktop are removed so that weston does not pick up its
  // displays or its session bus.
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS"};
  weston_ = std::make_unique<ChildProcess>(argv, options);

  const std::regex listening("xserver listening on display (:[0-9]+)");
  const bool up = WaitUntil(
      [&] {
        // True here means "stop waiting", not "ready": a weston that has exited will not come up,
        // and the Running() check after the wait turns this into the error.
        if (!weston_->Running()) return true;
        if (!fs::exists(runtime_dir_ + "/" + socket_)) return false;
        if (!xwayland) return true;
        std::smatch match;
        const std::string log = Log();
        if (!std::regex_search(log, match, listening)) return false;
        // A log line "xserver listening on display :1" gives ":1", which can serve directly as a
        // DISPLAY value.
        x_display_ = match[1];
        return true;
      },
      kStartBound, 50ms);
  if (!up || !weston_->Running()) {
    throw std::runtime_error("weston did not come up: " + Log() +
                             ReadAll(folder_.path() + "/weston.out"));
  }
}

Weston::~Weston() {
  if (weston_) weston_->Terminate();
}

std::string Weston::Log() const { return ReadAll(folder_.path() + "/weston.log"); }

// Starts a session bus and then the accessibility launcher on it, in that order because the
// launcher has to find the session bus through the environment. The socket path is fixed in
// advance, so the address needs no reading back, unlike in SessionBus.
AccessibilityBuses::AccessibilityBuses(const std::string& dir) : dir_(dir) {
  fs::create_directories(dir_);
  chmod(dir_.c_str(), 0700);
  const std::string config = dir_ + "/session.conf";
  std::ofstream(config)
      << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
      << dir_ << R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  address_ = "unix:path=" + dir_ + "/bus";
  ChildProcess::Options options;
  options.output_path = dir_ + "/buses.log";
  session_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config}, options);
  // The daemon is up once its socket file appears; the launcher started before that would have
  // nothing to connect to.
  if (!WaitUntil([&] { return fs::exists(dir_ + "/bus"); }, 10s)) {
    throw std::runtime_error("the session bus did not start: " + Log());
  }
  // This changes the test process's own environment, so the launcher, the dbus-send calls below
  // and programs started later all inherit this bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  launcher_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
      options);
  const bool ready = WaitUntil(
      [] {
        // A successful reply shows more than that the launcher runs: it has taken its name on the
        // session bus and can tell clients where the accessibility bus is.
        return RunCommand({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                           "/org/a11y/bus", "org.a11y.Bus.GetAddress"})
            .ok();
      },
      10s, 100ms);
  if (!ready) throw std::runtime_error("the accessibility bus did not start: " + Log());
}

// Ends the launcher, then what it started, then the session bus they were using. The environment
// variable is left unset; an earlier value is not put back.
AccessibilityBuses::~AccessibilityBuses() {
  // The accessibility bus and the registry it started are the launcher's descendants.
  const std::vector<pid_t> started = DescendantPids(launcher_->pid());
  // The list of descendants has to be taken before this, since processes whose parent has ended
  // are adopted by another one and could no longer be found from the launcher's id.
  launcher_.reset();
  for (pid_t pid : started) {
    if (ProcessAlive(pid)) kill(pid, SIGTERM);
  }
  // The descendants get up to three seconds to end on SIGTERM; those still alive afterwards are
  // killed.
  WaitUntil(
      [&] {
        for (pid_t pid : started) {
          if (ProcessAlive(pid)) return false;
        }
        return true;
      },
      3s);
  for (pid_t pid : started) {
    if (ProcessAlive(pid)) kill(pid, SIGKILL);
  }
  session_.reset();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::string AccessibilityBuses::Log() const { return ReadAll(dir_ + "/buses.log"); }

// Starts a headless mutter on a session bus of its own, with its home, configuration and cache in
// a private folder. It returns once the Wayland socket, the X display's name and the X authority
// file are known and an X client has been able to connect.
Mutter::Mutter() {
  runtime_dir_ = folder_.path() + "/runtime";
  fs::create_directories(runtime_dir_);
  fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
  socket_ = "orvando-mutter-" + std::to_string(getpid());
  // mutter takes the first free X display number itself.
  const std::vector<std::string> argv{"mutter",    "--headless",
                                      "--wayland", "--virtual-monitor",
                                      "1280x1024", "--wayland-display=" + socket_};
  ChildProcess::Options options;
  options.output_path = folder_.path() + "/mutter.log";
  options.env = {{"XDG_RUNTIME_DIR", runtime_dir_},
                 {"HOME", folder_.path()},
                 {"XDG_CONFIG_HOME", folder_.path() + "/.config"},
                 {"XDG_DATA_HOME", folder_.path() + "/.local/share"},
                 {"XDG_CACHE_HOME", folder_.path() + "/.cache"},
                 {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                 {"GSETTINGS_BACKEND", "memory"},
                 {"NO_AT_BRIDGE", "1"}};
  options.unset_env = {"DISPLAY",          "WAYLAND_DISPLAY",     "WAYLAND_SOCKET", "XAUTHORITY",
                       "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "GDK_BACKEND"};
  mutter_ = std::make_unique<ChildProcess>(argv, options);

  const std::regex listening("Using public X11 display (:[0-9]+)");
  const bool up = WaitUntil(
      [&] {
        // As with weston, an exited mutter ends the wait early and is reported by the check after
        // it.
        if (!mutter_->Running()) return true;
        if (!fs::exists(runtime_dir_ + "/" + socket_)) return false;
        std::smatch match;
        const std::string log = Log();
        if (!std::regex_search(log, match, listening)) return false;
        // The authority file's name has a changing ending, so it is found by its prefix; rfind
        // with position 0 matches at the start of the name alone. Until the file is there the
        // whole check is tried again.
        for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
          if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
            x_authority_ = entry.path().string();
          }
        }
        if (x_authority_.empty()) return false;
        x_display_ = match[1];
        // The X server answers once XWayland is up; mutter starts it when it starts.
        ChildProcess::Options client;
        // The X server refuses clients without the cookie, and this process's own XAUTHORITY is
        // not yet set to the file, so the path is passed to this one command.
        client.env = {{"XAUTHORITY", x_authority_}};
        return RunCommand({"xdpyinfo", "-display", x_display_}, 5s, client).ok();
      },
      kStartBound, 100ms);
  if (!up || !mutter_->Running()) {
    throw std::runtime_error("mutter did not come up: " + Log());
  }
}

// The descendants are listed while mutter is still alive to be their parent; whatever outlives it
// is killed at once, without a grace period.
Mutter::~Mutter() {
  // XWayland is mutter's child and ends with it.
  const std::vector<pid_t> started = DescendantPids(mutter_->pid());
  mutter_->Terminate();
  for (pid_t pid : started) {
    if (ProcessAlive(pid)) kill(pid, SIGKILL);
  }
}

std::string Mutter::Log() const { return ReadAll(folder_.path() + "/mutter.log"); }

namespace {
// Set as the last step of SetUp and cleared first in TearDown, so MutterSession::Get gives null
// unless the session is fully up.
MutterSession* current_mutter_session = nullptr;
}  // namespace

namespace {

// Gives this process, and every process it starts from now on, a folder of X sockets of its
// own. The folder of the machine is shared by every X server on it, and a server started in
// another network namespace (where it does not see the abstract socket of a display already
// taken) binds the same display's socket file there and removes it when it ends; the engine's
// sandboxed web process reaches the X server only through that file. The lock files stay
// shared, so display numbers are still taken one by one.
void PrivateXSocketFolder() {
  // An error here is ignored because the folder usually exists already; if it is really missing,
  // the mount below fails and reports it.
  std::error_code ignored;
  fs::create_directories("/tmp/.X11-unix", ignored);
  // The steps depend on their order. The new mount namespace comes first, then its mounts are made
  // private, since on a system where "/" is shared the tmpfs would otherwise spread back to the
  // whole machine. Mode 1777 gives the new folder the usual rights of a shared temporary folder.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    throw std::runtime_error(std::string("no folder of X sockets of our own: ") +
                             std::strerror(errno));
  }
}

// The name the window manager of the X display named by DISPLAY gives itself, as the
// freedesktop hints publish it; empty when none does.
std::string WindowManagerName() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  // Reads a property that holds a single window id. Xlib hands over items of format 32 as longs,
  // whatever their size on the wire, which is why the data can be read as a Window.
  auto window_property = [display](Window window, const char* name) -> Window {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = None;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
      found = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
    return found;
  };
  std::string name;
  // The root window names a helper window that belongs to the window manager, and the manager's
  // name is a property of that helper, so two lookups are needed.
  const Window check = window_property(DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in units of 32 bits: 64 units read at most 256 bytes of the name.
    if (XGetWindowProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False), 0, 64,
                           False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8) {
      name.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
  }
  XCloseDisplay(display);
  return name;
}

}  // namespace

// Prepares the environment for the whole test run. The socket folder comes before mutter, whose X
// server must inherit it; the inherited desktop variables are cleared before mutter starts, and
// the new ones are set afterwards, when mutter's values are known.
void MutterSession::SetUp() {
  try {
    try {
      PrivateXSocketFolder();
    } catch (const std::exception& error) {
      // Without it the tests still run; a server started meanwhile elsewhere may cost them.
      std::cerr << error.what() << "\n";
    }
    home_ = std::make_unique<TemporaryFolder>("orvando-home");
    for (const auto& [name, value] : PrivateHome(home_->path())) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "GDK_BACKEND", "DBUS_SESSION_BUS_ADDRESS",
          "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_STARTUP_ID"}) {
      unsetenv(name);
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    mutter_ = std::make_unique<Mutter>();
    // The clients share mutter's runtime folder, where its Wayland socket is.
    setenv("XDG_RUNTIME_DIR", mutter_->runtime_dir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", mutter_->socket().c_str(), 1);
    setenv("DISPLAY", mutter_->x_display().c_str(), 1);
    setenv("XAUTHORITY", mutter_->x_authority().c_str(), 1);
    // The tests are about this window manager, and no other.
    std::string manager;
    // The name is asked for repeatedly because the X server can answer before the window manager
    // has announced itself. The last name seen is kept for the error message.
    if (!WaitUntil([&] { return (manager = WindowManagerName()) == "Mutter"; }, 10s, 100ms)) {
      throw std::runtime_error("the window manager of " + mutter_->x_display() + " is '" + manager +
                               "', not mutter");
    }
    current_mutter_session = this;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "The tests under mutter cannot run: " << error.what();
    std::cerr << "The tests under mutter cannot run: " << error.what() << "\nNo test was run.\n";
    // Ends the program at once, since without the session each test would fail for a reason that
    // has nothing to do with it.
    std::exit(1);
  }
}

void MutterSession::TearDown() {
  current_mutter_session = nullptr;
  mutter_.reset();
  home_.reset();
}

MutterSession* MutterSession::Get() { return current_mutter_session; }

// Collects startup notification texts on a thread of its own. While that thread runs, it alone
// uses the display connection and partial; seen is shared with the callers and guarded by mutex.
struct StartupMessages::Impl {
  Display* display = nullptr;
  int stop[2] = {-1, -1};
  std::thread reader;
  mutable std::mutex mutex;
  std::vector<std::string> seen;
  // Texts still being received, by the window named in their messages, so that pieces from
  // different senders that arrive mixed are not joined together.
  std::map<Window, std::string> partial;

  void Read() {
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    const int fd = ConnectionNumber(display);
    for (;;) {
      // Events that Xlib has already read into its queue do not make the socket readable, so the
      // queue is emptied before each poll.
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) continue;
        if (event.xclient.message_type != begin && event.xclient.message_type != more) continue;
        std::string& text = partial[event.xclient.window];
        if (event.xclient.message_type == begin) text.clear();
        const char* bytes = event.xclient.data.b;
        // A text travels in pieces of 20 bytes and ends at the first zero byte, which need not fit
        // in the last full piece. A text of 45 bytes comes as 20, 20 and 5, and the third piece
        // completes it; one of exactly 40 bytes needs a third piece that starts with the zero.
        const std::size_t length = strnlen(bytes, 20);
        text.append(bytes, length);
        if (length < 20) {
          std::lock_guard lock(mutex);
          seen.push_back(text);
          text.clear();
        }
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
      // The second descriptor is the stop pipe, which wakes the thread as soon as the destructor
      // writes to it. An interrupted poll is simply tried again.
      if (poll(fds, 2, 100) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
    }
  }
};

StartupMessages::StartupMessages() : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(nullptr);
  if (!impl_->display) throw std::runtime_error("cannot open the X display");
  // Startup messages are sent to the root window's listeners for property changes, so this mask is
  // what brings them here. XSync makes sure the server has the selection before the constructor
  // returns: a program launched after that cannot announce itself unheard.
  XSelectInput(impl_->display, DefaultRootWindow(impl_->display), PropertyChangeMask);
  XSync(impl_->display, False);
  if (pipe2(impl_->stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // The thread starts last, after the display and the pipe it uses are ready. It holds the address
  // of the Impl, which stays in place until the destructor has joined the thread.
  impl_->reader = std::thread([impl = impl_.get()] { impl->Read(); });
}

// The byte wakes the reader, and the join must come before the closing, because the reader still
// uses the pipe and the display until it returns.
StartupMessages::~StartupMessages() {
  [[maybe_unused]] const ssize_t written = write(impl_->stop[1], "x", 1);
  impl_->reader.join();
  close(impl_->stop[0]);
  close(impl_->stop[1]);
  XCloseDisplay(impl_->display);
}

std::vector<std::string> StartupMessages::Seen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

// Searches everything received since construction, including messages that came before the call,
// and uses nothing up: asking twice for the same text succeeds twice.
bool StartupMessages::WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
  return WaitUntil(
      [&] {
        for (const std::string& message : Seen()) {
          if (message.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

// Moves the real pointer to the given point of the root window and returns the name of the cursor
// shown there; a cursor without a name gives an empty string.
std::string CursorNameAt(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("cannot open the X display");
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  // Waits until the server has handled the move, so that the image asked for next belongs to the
  // new position.
  XSync(display, False);
  std::string name;
  if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
    if (image->name) name = image->name;
    XFree(image);
  }
  XCloseDisplay(display);
  return name;
}

// Tells whether the pointer at this point shows the theme's cursor of that name. A matching name
// settles it; otherwise the picture is compared with the theme's, because a cursor may be set
// without a name.
bool ShowsThemeCursor(int x, int y, const std::string& name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("cannot open the X display");
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  bool shown = false;
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  XcursorImages* frames = XcursorLibraryLoadImages(name.c_str(), XcursorGetTheme(display),
                                                   XcursorGetDefaultSize(display));
  if (image && image->name && name == image->name) shown = true;
  // An animated cursor has several frames and any of them may be on show, so one match is enough.
  // A theme without this cursor gives no frames, and the answer then rests on the name.
  for (int i = 0; image && frames && !shown && i < frames->nimage; ++i) {
    const XcursorImage* frame = frames->images[i];
    // Equal sizes are also what makes the pixel loop valid, since one count is used to index both
    // arrays.
    if (frame->width != image->width || frame->height != image->height ||
        frame->xhot != image->xhot || frame->yhot != image->yhot) {
      continue;
    }
    const std::size_t count = std::size_t{frame->width} * frame->height;
    bool same = true;
    for (std::size_t p = 0; same && p < count; ++p) {
      // XFixes stores each 32-bit pixel in an unsigned long, which may be 64 bits wide, while
      // Xcursor uses 32-bit values; the mask compares just the bits that carry the pixel.
      same = (image->pixels[p] & 0xFFFFFFFFul) == frame->pixels[p];
    }
    shown = same;
  }
  if (frames) XcursorImagesDestroy(frames);
  if (image) XFree(image);
  XCloseDisplay(display);
  return shown;
}

}  // namespace orvando::testing
