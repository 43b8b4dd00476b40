#pragma once

// A private X server with a window manager on it: the screen of the GUI tests and of the
// benchmarks. The server picks a free display number itself, so sessions started at the same
// time by other test runs never clash.

#include <chrono>
#include <memory>
#include <string>

#include "process_tools.h"

namespace orvando::testing {

class XSession {
 public:
  // Starts Xvfb with one screen of 1280x1024 pixels at 24 bits and openbox on it, and returns
  // once the manager has taken over the display. The server's and the manager's logs, and a
  // home and XDG folders of their own, go to log_dir, which must exist. Throws
  // std::runtime_error saying what did not start, with the end of its log.
  explicit XSession(const std::string& log_dir);
  // Stops the manager, then the server.
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The value DISPLAY needs to reach the server, such as ":3".
  const std::string& display() const { return display_; }
  pid_t server_pid() const { return server_ ? server_->pid() : -1; }
  pid_t window_manager_pid() const { return window_manager_ ? window_manager_->pid() : -1; }

 private:
  void StartServer();
  void StartWindowManager();
  ChildProcess::Options Options(const std::string& log_name) const;
  std::string LogTail(const std::string& name) const;

  std::string log_dir_;
  std::string display_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> window_manager_;
};

}  // namespace orvando::testing
