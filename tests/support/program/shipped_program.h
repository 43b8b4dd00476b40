#pragma once

// The program built for the test port, started as a process of its own against a test server
// on that port and driven through the X server: what every case on the shipped program needs.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process_tools.h"
#include "site_server.h"
#include "xdo.h"

#ifndef ORVANDO_E2E_PROGRAM
#error "ORVANDO_E2E_PROGRAM names the program built for the test port"
#endif

namespace orvando::testing {

inline constexpr const char* kMainTitle = "Orvando v1.0";

// Lets time go by: the program runs in a process of its own, there is nothing to pump here.
inline void Pause(std::chrono::milliseconds duration) {
  WaitUntil([] { return false; }, duration);
}

class ShippedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { server = std::make_unique<SiteServer>(ORVANDO_TEST_PORT); }

  void TearDown() override {
    program.reset();
    server.reset();
  }

  // Starts the program, without waiting for anything.
  void Launch() {
    program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM});
  }

  // Starts the program and waits for its main window.
  unsigned long Start() {
    Launch();
    unsigned long id = 0;
    EXPECT_TRUE(WaitForWindow(kMainTitle, std::chrono::seconds(30), &id)) << "no main window";
    return id;
  }

  // The site has been asked for path count times, within ten seconds.
  bool Requested(const std::string& path, int count = 1) {
    return server->WaitForRequest(path, std::chrono::seconds(10), count);
  }

  std::unique_ptr<SiteServer> server;
  std::unique_ptr<ChildProcess> program;
};

}  // namespace orvando::testing
