#pragma once

// The loopback port of a program built for a fixed site root, made safe to use while other
// checkouts run the same tests on the same machine. The shipped program reads no command line,
// environment or file, so the tests and the benchmarks build it for one port and cannot move it
// to a free one; instead each test process takes the network it serves on for itself.

#include <string>

namespace orvando::testing {

// Gives this process a network of its own: a new network namespace in which only loopback is
// up, so the port is free there whatever runs beside it, and everything the process starts
// afterwards (servers, buses, the program and its engine) shares it. Call it from the main
// thread before the threads and processes that are to share it start: a namespace belongs to
// the thread that made it and to what that thread starts. Start the X server before it: in a
// network of its own the server would take a display number another run's server holds.
//
// Where the system refuses a namespace (no privilege for it), it takes a lock named after the
// port in /tmp instead, shared by every checkout on the machine, and holds it until the process
// ends: the users of the port then run one at a time. Returns how the port was made safe, for
// the log. Throws std::runtime_error when neither can be had.
std::string OwnLoopback(int port);

// Takes the machine-wide lock of the port and holds it until the process ends, for a test
// whose display cannot be reached from a network of its own. Throws std::runtime_error when
// the lock cannot be had.
std::string HoldPortLock(int port);

}  // namespace orvando::testing
