#include "own_loopback.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace orvando::testing {

namespace {

std::string Errno(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A new namespace's loopback interface is down; up, the kernel gives it 127.0.0.1/8, and with
// it every 127.x.y.z address the site server answers on.
bool BringLoopbackUp(std::string* problem) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *problem = Errno("socket", errno);
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) *problem = Errno("bringing loopback up", errno);
  close(fd);
  return up;
}

}  // namespace

std::string HoldPortLock(int port) {
  // The same path in every checkout, whatever TMPDIR says: the lock is the machine's.
  const std::string path = "/tmp/orvando-port-" + std::to_string(port) + ".lock";
  // Left open, without close-on-exec cleared: the lock goes with this process alone, and
  // its children do not inherit the descriptor.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error(Errno("cannot open " + path, errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::cerr << "Port " << port << " is in use by another run (" << path << "); waiting for it\n";
    if (flock(fd, LOCK_EX) != 0) throw std::runtime_error(Errno("flock " + path, errno));
  }
  return "the lock " + path;
}

std::string OwnLoopback(int port) {
  std::string problem;
  if (unshare(CLONE_NEWNET) == 0) {
    if (BringLoopbackUp(&problem)) return "a network namespace of its own";
    throw std::runtime_error("a new network namespace has no loopback: " + problem);
  }
  problem = Errno("unshare(CLONE_NEWNET)", errno);
  return HoldPortLock(port) + " (" + problem + ")";
}

}  // namespace orvando::testing
