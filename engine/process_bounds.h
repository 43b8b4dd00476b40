#pragma once

// The program's own bounds on itself and its engine processes. The engine keeps a bound of its
// own inside each web process, and here it did not always act: a page allocating fast was
// ended just past the bound in some runs and had grown to several times it in others. The program
// checks too: every web process below it that holds more than the bound in memory is ended,
// which its pane takes as a crash; the network process past its own bound is ended too (the
// engine starts another, and the cookies of the run go with it); and all the program's
// processes together are held below the total: the web process whose page would take them
// past it goes before it does. And the files the program may open: each window's web process
// costs the program some, and the program ends with a message before it runs out of them.

namespace orvando {

// The program checks again before a page growing at kFastestGrowthMegabytesPerSecond could
// pass the bound, at least every kMemoryPollMaxSeconds and at most every kMemoryPollMinSeconds;
// a process at rest far below the bound is looked at once a second, since each check wakes
// the program.
inline constexpr double kFastestGrowthMegabytesPerSecond = 1024;
inline constexpr double kMemoryPollMinSeconds = 0.25;
inline constexpr double kMemoryPollMaxSeconds = 1.0;

// Starts the check; later calls do nothing.
void WatchWebProcessMemory();

// A pane committed a load or lost its web process: the engine may have started or ended one,
// and the next check looks for them again.
void WebProcessesMayHaveChanged();

// What a new view's web process costs the program in open files: the few it keeps for the
// connection to the process, and the pipes and sockets the sandbox takes while it starts the
// process, twice over for what else the program opens meanwhile. Past its limit, a start of a
// process fails inside the toolkit's library, which then ends the program at once.
inline constexpr int kFilesPerView = 32;

// The files the program may open: its limit and how many it has open now.
struct FileRoom {
  long limit;
  long open;
  bool EnoughForAView() const { return limit - open >= kFilesPerView; }
};

// Raises the program's own limit of open files to the most the system allows it, as it
// starts: the usual default limit is far below what every window open at once takes. The
// engine's processes inherit it.
void RaiseFileLimit();

FileRoom FilesNow();

}  // namespace orvando
