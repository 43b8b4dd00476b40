#include "virtual_display.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>

// Xlib comes last: it defines macros (Status, None, Bool) that clash with names in gtkmm.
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

VirtualDisplay* installed = nullptr;

std::string MakeTemporaryDirectory(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  return pattern;
}

void MakeDirectories(const std::string& path, fs::perms mode = fs::perms::owner_all |
                                                              fs::perms::group_read |
                                                              fs::perms::group_exec |
                                                              fs::perms::others_read |
                                                              fs::perms::others_exec) {
  fs::create_directories(path);
  // The mode is set explicitly because create_directories applies the umask.
  fs::permissions(path, mode);
}

void SetVariable(const char* name, const std::string& value) {
  if (setenv(name, value.c_str(), 1) != 0) {
    throw std::runtime_error(std::string("setenv ") + name + ": " + std::strerror(errno));
  }
}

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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      *timed_out = true;
      break;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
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
// bindings, so that every key a test types and every click it makes reaches the windows under
// test instead of switching desktops or opening menus.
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

VirtualDisplay::VirtualDisplay() { installed = this; }

VirtualDisplay::~VirtualDisplay() {
  if (installed == this) installed = nullptr;
}

VirtualDisplay* VirtualDisplay::Get() { return installed; }

void VirtualDisplay::SetUp() {
  std::string error;
  try {
    error = Start();
  } catch (const std::exception& exception) {
    error = exception.what();
  }
  if (!error.empty()) {
    // After a failure here gtest would still go through every test and report each as skipped,
    // and a run without its screen must neither pass nor look skipped: the failure is recorded,
    // whatever did start is stopped, and the executable ends unsuccessfully before any test.
    const std::string message = "The GUI tests cannot run: " + error;
    ADD_FAILURE() << message;
    TearDown();
    std::cerr << message << "\nNo test was run.\n" << std::flush;
    std::exit(1);
  }
}

std::string VirtualDisplay::Start() {
  home_ = MakeTemporaryDirectory("orvando-home");
  harness_dir_ = MakeTemporaryDirectory("orvando-x11");

  const fs::path home(home_);
  MakeDirectories(home / ".config");
  MakeDirectories(home / ".local" / "share");
  MakeDirectories(home / ".local" / "state");
  MakeDirectories(home / ".cache");
  MakeDirectories(runtime_dir(), fs::perms::owner_all);
  SetVariable("HOME", home_);
  SetVariable("XDG_CONFIG_HOME", (home / ".config").string());
  SetVariable("XDG_DATA_HOME", (home / ".local" / "share").string());
  SetVariable("XDG_STATE_HOME", (home / ".local" / "state").string());
  SetVariable("XDG_CACHE_HOME", (home / ".cache").string());
  SetVariable("XDG_RUNTIME_DIR", runtime_dir());
  // Nothing of the session the tests were started from may leak in: its compositor, its message
  // bus (whose services would write into the real home), its X credentials. The toolkit is held
  // to X, and kept from looking for an accessibility bus that this session does not have.
  SetVariable("GDK_BACKEND", "x11");
  SetVariable("NO_AT_BRIDGE", "1");
  for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                           "XDG_SESSION_TYPE", "DISPLAY"}) {
    unsetenv(name);
  }

  if (std::string error = StartServer(); !error.empty()) return error;
  if (std::string error = StartWindowManager(); !error.empty()) return error;

  const auto files = AllFilesUnderHome();
  harness_files_ = std::set<std::string>(files.begin(), files.end());
  return {};
}

std::string VirtualDisplay::StartServer() {
  // The server picks a free display number itself and writes it to this pipe once it accepts
  // connections, which rules out races with other servers started at the same time.
  int number_pipe[2];
  if (pipe2(number_pipe, O_CLOEXEC) != 0) return std::string("pipe2: ") + std::strerror(errno);
  ChildProcess::Options options = HarnessOptions("xvfb.log");
  options.inherit_fds = {number_pipe[1]};
  try {
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(number_pipe[1]), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp", "-noreset"},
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
  number.erase(std::remove_if(number.begin(), number.end(), [](char c) { return c < '0' || c > '9'; }),
               number.end());
  if (number.empty()) {
    return std::string("Xvfb ") + (timed_out ? "did not report a display in time" : "exited") +
           LogTail("xvfb.log");
  }
  display_ = ":" + number;
  SetVariable("DISPLAY", display_);

  Display* connection = nullptr;
  WaitUntil(
      [&] {
        connection = XOpenDisplay(display_.c_str());
        return connection != nullptr || !server_->Running();
      },
      kStartBound, std::chrono::milliseconds(50));
  if (connection == nullptr) {
    return "Xvfb on display " + display_ + " does not accept connections" + LogTail("xvfb.log");
  }
  XCloseDisplay(connection);
  return {};
}

std::string VirtualDisplay::StartWindowManager() {
  const std::string config = harness_dir_ + "/openbox-rc.xml";
  std::ofstream(config) << kWindowManagerConfig;
  window_manager_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openbox", "--config-file", config, "--sm-disable"},
      HarnessOptions("openbox.log"));

  Display* connection = XOpenDisplay(display_.c_str());
  if (connection == nullptr) return "cannot connect to " + display_ + " to look for the window manager";
  const bool runs = WaitUntil(
      [&] { return WindowManagerRuns(connection) || !window_manager_->Running(); }, kStartBound,
      std::chrono::milliseconds(50)) &&
                    window_manager_->Running();
  XCloseDisplay(connection);
  if (!runs) {
    return std::string("openbox ") +
           (window_manager_->Running() ? "did not take over the display in time" : "exited") +
           LogTail("openbox.log");
  }
  return {};
}

ChildProcess::Options VirtualDisplay::HarnessOptions(const std::string& log_name) const {
  // The server and the manager keep their own home and XDG directories beside their logs, so
  // what they write (the manager's log, for one) never shows up among the files the tests
  // look at.
  const fs::path dir(harness_dir_);
  MakeDirectories((dir / "runtime").string(), fs::perms::owner_all);
  ChildProcess::Options options;
  options.output_path = (dir / log_name).string();
  options.env = {{"HOME", harness_dir_},
                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                 {"XDG_DATA_HOME", (dir / "data").string()},
                 {"XDG_STATE_HOME", (dir / "state").string()},
                 {"XDG_CACHE_HOME", (dir / "cache").string()},
                 {"XDG_RUNTIME_DIR", (dir / "runtime").string()}};
  return options;
}

std::string VirtualDisplay::LogTail(const std::string& name) const {
  std::ifstream in(harness_dir_ + "/" + name);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) return " (" + name + " is empty)";
  constexpr std::size_t kTail = 2000;
  return "; end of " + name + ":\n" + (text.size() > kTail ? text.substr(text.size() - kTail) : text);
}

void VirtualDisplay::TearDown() {
  // The window manager goes first: it is a client of the server and would otherwise report the
  // lost connection as an error in its log.
  if (window_manager_) window_manager_->Terminate(kStopGrace);
  if (server_) server_->Terminate(kStopGrace);
  window_manager_.reset();
  server_.reset();

  const char* keep = std::getenv("ORVANDO_KEEP_GUI_HOME");
  if (keep_home_ || (keep != nullptr && *keep != '\0')) {
    std::cerr << "Kept the GUI tests' home " << home_ << " and the display's logs in "
              << harness_dir_ << "\n";
    return;
  }
  for (const std::string& dir : {home_, harness_dir_}) {
    if (dir.empty()) continue;
    std::error_code error;
    fs::remove_all(dir, error);
    if (error) std::cerr << "Cannot remove " << dir << ": " << error.message() << "\n";
  }
}

std::vector<std::string> VirtualDisplay::AllFilesUnderHome() const {
  std::vector<std::string> files;
  if (home_.empty()) return files;
  std::error_code error;
  fs::recursive_directory_iterator it(home_, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // symlink_status: a link is what was written, not whatever it points to.
    std::error_code status_error;
    if (fs::is_regular_file(it->symlink_status(status_error))) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> VirtualDisplay::FilesUnderHome() const {
  std::vector<std::string> files = AllFilesUnderHome();
  std::erase_if(files, [this](const std::string& file) { return harness_files_.count(file) > 0; });
  return files;
}

void InstallVirtualDisplay() { ::testing::AddGlobalTestEnvironment(new VirtualDisplay); }

int RunGuiTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  InstallVirtualDisplay();
  return RUN_ALL_TESTS();
}

void InitToolkit() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = gtk_init_check(nullptr, nullptr);
    if (ready) Gtk::Main::init_gtkmm_internals();
  });
  if (!ready) {
    const char* display = std::getenv("DISPLAY");
    throw std::runtime_error(std::string("GTK cannot open the display ") +
                             (display != nullptr ? display : "(DISPLAY is not set)"));
  }
}

}  // namespace orvando::testing
