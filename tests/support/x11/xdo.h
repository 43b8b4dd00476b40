#pragma once

// Driving windows from outside, the way a user would: through the X server, with xdotool and
// the X utilities. Every call runs a command against the DISPLAY of this process and throws
// std::runtime_error, naming the command and quoting its output, when the command fails.
//
// Windows of this very process only react while its main loop runs. The calls that wait for
// something (WaitForWindow, Activate) dispatch the default main context while they wait; after
// KeyTo or ClickAt a test pumps (PumpUntil) until its handler has seen the event.

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace orvando::testing {

// Visible windows whose title is exactly exact_title: accents, punctuation and leading or
// trailing blanks included, letter case respected. Empty when there is none.
std::vector<unsigned long> SearchWindowsByName(const std::string& exact_title);

// Waits up to timeout for a visible window titled exactly title and stores its id in *id when
// id is not null. Returns false when none has shown up in time.
bool WaitForWindow(const std::string& title, std::chrono::milliseconds timeout,
                   unsigned long* id = nullptr);

// A rectangle in screen coordinates, in pixels.
struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);

// Where the window's own area (what the program draws, without the decorations of the window
// manager) lies on the screen.
Geometry WindowGeometry(unsigned long id);

// The outer rectangle of the window with the frame the window manager draws around it, from
// the extents the manager publishes in _NET_FRAME_EXTENTS. A window without a frame has the same
// frame geometry as window geometry.
Geometry FrameGeometry(unsigned long id);

// Activates the window and types keys into it. keys is what xdotool's key command takes: one or
// more blank-separated key names or combinations, such as "ctrl+l Return". Modifiers still held
// from earlier input are released first, so they do not combine with these keys. The keys must
// be on the server's keyboard map (the US layout): xdotool lends a spare key code to any other
// key only for the instant of the press, and a toolkit that reads the event later no longer
// finds the key under that code.
void KeyTo(unsigned long id, const std::string& keys);

// Types keys, as KeyTo does, into whatever window has the keyboard focus now, without
// activating any: the way to answer a menu or a pop-up that holds the keyboard.
void TypeKeys(const std::string& keys);

// Moves the pointer to x, y on the screen and clicks the first button there.
void ClickAt(int x, int y);

// Asks the window to close, as the window manager does when its close box is clicked.
void CloseWindow(unsigned long id);

// Asks the window manager to activate the window and waits until it has, or has handed the
// activation on to a window transient for it (a modal question of its, which takes the focus).
void Activate(unsigned long id);

// The window the window is transient for (WM_TRANSIENT_FOR), 0 when none.
unsigned long TransientFor(unsigned long id);
// Whether the window is on the screen (mapped, inside mapped parents).
bool Viewable(unsigned long id);

// The window's title as its program set it, trailing blanks included.
std::string WindowName(unsigned long id);

// Writes a PNG image of the whole screen (id 0) or of one window's own area to png_path.
void Screenshot(const std::string& png_path, unsigned long id = 0);

// The window the window manager reports active, 0 when there is none.
unsigned long ActiveWindow();

// The text an extended POSIX regular expression needs to match text literally.
std::string EscapeRegex(const std::string& text);

}  // namespace orvando::testing
