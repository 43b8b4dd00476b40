#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvando::testing {

// A loopback web server for tests and demos: it serves a copy of the site the program
// frames, a folder of hostile pages under "/_fixtures/", and a few generated routes under
// "/_test/". Every path can be made to stall, fail or break on demand, so that tests can
// put the browser in front of a slow or broken network without leaving the machine.
//
// All methods may be called from any thread while requests are being served.
class SiteServer {
 public:
  // Serves the sample site and the test fixtures on 127.0.0.1. Port 0 picks a free port.
  // The socket is already listening when the constructor returns, so a request made right
  // after it cannot be refused. Throws std::runtime_error when the port cannot be bound.
  explicit SiteServer(int port = 0);
  SiteServer(std::string site_dir, std::string fixtures_dir, int port = 0);

  // Lets every held request through and gives up every hung one before stopping, so that
  // destruction finishes promptly even while clients keep connections open.
  ~SiteServer();

  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  int port() const;
  std::string root() const;  // "http://127.0.0.1:PORT", without a trailing slash.

  // Requests for path wait without an answer until Release(path).
  void Hold(const std::string& path);
  // Lets the waiting requests for path and all later ones through normally.
  void Release(const std::string& path);
  // Answers requests for path only after the delay.
  void Delay(const std::string& path, std::chrono::milliseconds delay);
  // Answers requests for path with that status and a short Spanish error page.
  void FailWith(const std::string& path, int status);
  // Sends the headers and part of the body for path, then closes the connection.
  void Drop(const std::string& path);
  // Accepts requests for path and never answers them; Release(path) lets them through,
  // destruction closes their connections without an answer.
  void Hang(const std::string& path);
  // Serves path normally again, releasing any request waiting on it.
  void Reset(const std::string& path);
  void ResetAll();

  // Paths (without query) of every request since the last ClearLog, in arrival order.
  // A request is logged as soon as it arrives, before any hold or delay applies to it.
  std::vector<std::string> Requests() const;
  int RequestCount(const std::string& path) const;
  void ClearLog();
  // Blocks until path has been requested at least `count` times since the last ClearLog,
  // or the timeout passes; returns whether the count was reached.
  bool WaitForRequest(const std::string& path, std::chrono::milliseconds timeout, int count = 1) const;
  // How many requests for path are held or hung right now.
  int Waiting(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvando::testing
