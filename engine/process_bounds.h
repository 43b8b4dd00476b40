#pragma once

// The program's own check of its engine processes' memory. The engine keeps a bound of its
// own inside each web process, and here it did not always act: a page allocating a gigabyte a
// second was ended at 1.1 GB in some runs and had grown past 4 GB in others. The program
// checks too: every web process below it that holds more than the bound in memory is ended,
// which its pane takes as a crash; the network process past its own bound is ended too (the
// engine starts another, and the cookies of the run go with it); and all the program's
// processes together are held below the total: the web process whose page would take them
// past it goes before it does.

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

}  // namespace orvando
