#include "xdo.h"

#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "gtk_pump.h"
#include "process_tools.h"

// Xlib last: its macros clash with the names of other headers.
#include <X11/Xlib.h>

namespace orvando::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every command here talks to the X server; a process without DISPLAY would otherwise get
// confusing complaints from each tool in turn.
void RequireDisplay(const std::vector<std::string>& argv) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    throw std::runtime_error(DescribeCommand(argv) + ": DISPLAY is not set");
  }
}

[[noreturn]] void Fail(const std::vector<std::string>& argv, const CommandResult& result,
                       const std::string& why) {
  std::ostringstream message;
  message << DescribeCommand(argv) << ": " << why;
  if (!result.out.empty()) message << "\nstdout: " << result.out;
  if (!result.err.empty()) message << "\nstderr: " << result.err;
  throw std::runtime_error(message.str());
}

std::string Describe(const CommandResult& result) {
  if (result.timed_out) return "did not finish in time";
  if (WIFEXITED(result.status))
    return "exited with status " + std::to_string(WEXITSTATUS(result.status));
  if (WIFSIGNALED(result.status))
    return "killed by signal " + std::to_string(WTERMSIG(result.status));
  return "failed";
}

CommandResult Run(const std::vector<std::string>& argv) {
  RequireDisplay(argv);
  return RunCommand(argv, std::chrono::milliseconds(10000));
}

// Runs the command and returns its standard output; anything but a clean exit is an error.
std::string RunChecked(const std::vector<std::string>& argv) {
  CommandResult result = Run(argv);
  if (!result.ok()) Fail(argv, result, Describe(result));
  return result.out;
}

std::string Id(unsigned long id) { return std::to_string(id); }

// Waits for condition while the default main context runs, so that windows of this process can
// map, take focus and redraw meanwhile. Each check runs at least one command, which is why the
// checks are spaced out instead of made on every iteration.
bool PumpAndPoll(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto last = Clock::now() - std::chrono::hours(1);
  const bool met = PumpUntil(
      [&] {
        const auto now = Clock::now();
        if (now - last < std::chrono::milliseconds(50)) return false;
        last = now;
        return condition();
      },
      timeout);
  return met || condition();
}

long ParseNumber(const std::string& text, const std::vector<std::string>& argv,
                 const CommandResult& result) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str()) Fail(argv, result, "unexpected output");
  return value;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Geometry& geometry) {
  return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+" << geometry.y;
}

std::string EscapeRegex(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view(".[](){}*+?^$|\\").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::vector<unsigned long> SearchWindowsByName(const std::string& exact_title) {
  const std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible", "--name",
                                         "^" + EscapeRegex(exact_title) + "$"};
  const CommandResult result = Run(argv);
  // xdotool reports "nothing found" with status 1 and no output, which is an answer, not a
  // failure.
  const bool none = !result.timed_out && WIFEXITED(result.status) &&
                    WEXITSTATUS(result.status) == 1 && result.out.empty();
  if (!result.ok() && !none) Fail(argv, result, Describe(result));
  std::vector<unsigned long> ids;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const unsigned long id = std::stoul(line);
    // xdotool matches names regardless of letter case; the caller asked for this exact title.
    // A window that closes between the search and this question is simply not there any more.
    std::string name;
    try {
      name = WindowName(id);
    } catch (const std::runtime_error&) {
      continue;
    }
    if (name == exact_title) ids.push_back(id);
  }
  return ids;
}

bool WaitForWindow(const std::string& title, std::chrono::milliseconds timeout, unsigned long* id) {
  std::vector<unsigned long> found;
  const bool shown = PumpAndPoll(
      [&] {
        found = SearchWindowsByName(title);
        return !found.empty();
      },
      timeout);
  if (shown && id != nullptr) *id = found.front();
  return shown;
}

Geometry WindowGeometry(unsigned long id) {
  // xwininfo rather than xdotool: xdotool adds the window's offset inside the manager's frame
  // twice, misplacing every framed window by the width of the border and the title bar.
  const std::vector<std::string> argv = {"xwininfo", "-id", Id(id)};
  const CommandResult result = Run(argv);
  if (!result.ok()) Fail(argv, result, Describe(result));
  Geometry geometry;
  int seen = 0;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(' ');
    const auto colon = line.find(':');
    if (start == std::string::npos || colon == std::string::npos) continue;
    const std::string key = line.substr(start, colon - start);
    int* field = key == "Absolute upper-left X"   ? &geometry.x
                 : key == "Absolute upper-left Y" ? &geometry.y
                 : key == "Width"                 ? &geometry.width
                 : key == "Height"                ? &geometry.height
                                                  : nullptr;
    if (field == nullptr) continue;
    *field = static_cast<int>(ParseNumber(line.substr(colon + 1), argv, result));
    ++seen;
  }
  if (seen != 4) Fail(argv, result, "unexpected output");
  return geometry;
}

Geometry FrameGeometry(unsigned long id) {
  const Geometry client = WindowGeometry(id);
  const std::vector<std::string> argv = {"xprop", "-notype", "-id", Id(id), "_NET_FRAME_EXTENTS"};
  const CommandResult result = Run(argv);
  if (!result.ok()) Fail(argv, result, Describe(result));
  // "_NET_FRAME_EXTENTS = left, right, top, bottom", or "...:  not found." for a window the
  // manager has not framed.
  const auto equals = result.out.find('=');
  if (equals == std::string::npos) return client;
  std::istringstream values(result.out.substr(equals + 1));
  long extents[4];
  for (long& extent : extents) {
    std::string value;
    std::getline(values, value, ',');
    extent = ParseNumber(value, argv, result);
  }
  const auto [left, right, top, bottom] = extents;
  return Geometry{client.x - static_cast<int>(left), client.y - static_cast<int>(top),
                  client.width + static_cast<int>(left + right),
                  client.height + static_cast<int>(top + bottom)};
}

void KeyTo(unsigned long id, const std::string& keys) {
  Activate(id);
  TypeKeys(keys);
}

void TypeKeys(const std::string& keys) {
  std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
  std::istringstream words(keys);
  std::string word;
  while (words >> word) argv.push_back(word);
  if (argv.size() == 3) throw std::invalid_argument("no key to type");
  RunChecked(argv);
}

void ClickAt(int x, int y) {
  // The server carries out the pointer move and the click in the order they arrive, so the
  // click lands at the new position without waiting in between.
  RunChecked({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void Activate(unsigned long id) {
  const std::vector<std::string> argv = {"xdotool", "windowactivate", Id(id)};
  RunChecked(argv);
  // A window on its way out (a dialog just closed, whose end this process has not yet told the
  // server) may still be reported active for a moment: a window of the owner's takes the
  // activation only when it is on the screen and still active at the next look.
  unsigned long taken_by = 0;
  const auto active = [id, &taken_by] {
    const unsigned long now = ActiveWindow();
    if (now == id) return true;
    const bool owned = now != 0 && TransientFor(now) == id && Viewable(now);
    const bool again = owned && now == taken_by;
    taken_by = owned ? now : 0;
    return again;
  };
  if (!PumpAndPoll(active, std::chrono::milliseconds(5000))) {
    throw std::runtime_error(
        DescribeCommand(argv) +
        ": the window did not become active (active: " + std::to_string(ActiveWindow()) + ")");
  }
}

std::string WindowName(unsigned long id) {
  std::string name = RunChecked({"xdotool", "getwindowname", Id(id)});
  // Only the line end xdotool adds goes; blanks at the end belong to the title.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

void Screenshot(const std::string& png_path, unsigned long id) {
  // Given a window that does not exist, import falls back to waiting for the user to pick one
  // with the pointer; asking the server first turns that into an error.
  if (id != 0) RunChecked({"xwininfo", "-id", Id(id)});
  RunChecked({"import", "-silent", "-window", id == 0 ? std::string("root") : Id(id), png_path});
}

unsigned long ActiveWindow() {
  const std::vector<std::string> argv = {"xprop", "-notype", "-root", "_NET_ACTIVE_WINDOW"};
  const CommandResult result = Run(argv);
  if (!result.ok()) Fail(argv, result, Describe(result));
  // "_NET_ACTIVE_WINDOW: window id # 0x400004"; a manager that has never activated anything
  // has not set the property at all.
  const auto hash = result.out.find('#');
  if (hash == std::string::npos) return 0;
  return static_cast<unsigned long>(ParseNumber(result.out.substr(hash + 1), argv, result));
}

}  // namespace orvando::testing

namespace orvando::testing {

bool Viewable(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("Viewable: cannot open the display");
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes{};
  const bool viewable =
      XGetWindowAttributes(display, id, &attributes) != 0 && attributes.map_state == IsViewable;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return viewable;
}

unsigned long TransientFor(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("TransientFor: cannot open the display");
  // A window that has gone meanwhile has no owner; the error is no failure of the caller's.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window owner = 0;
  if (XGetTransientForHint(display, id, &owner) == 0) owner = 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return owner;
}

void CloseWindow(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("CloseWindow: cannot open the display");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, id, False, NoEventMask, &event);
  XCloseDisplay(display);
}

}  // namespace orvando::testing
