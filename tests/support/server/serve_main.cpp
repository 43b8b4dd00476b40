// Serves the sample site on loopback until it is told to stop, for demos and manual checks.

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "site_server.h"

#ifndef ORVANDO_SAMPLE_SITE_DIR
#error "ORVANDO_SAMPLE_SITE_DIR must name the sample site folder"
#endif
#ifndef ORVANDO_TEST_FIXTURES_DIR
#error "ORVANDO_TEST_FIXTURES_DIR must name the test fixtures folder"
#endif

namespace {

constexpr int kDefaultPort = 8642;

int Usage(const char* program) {
  std::cerr << "Uso: " << program << " [--port N] [--site CARPETA] [--log ARCHIVO]\n"
            << "Sirve el sitio de ejemplo en 127.0.0.1 hasta recibir SIGINT o SIGTERM.\n"
            << "Con --port 0 se elige un puerto libre; la línea «Sirviendo» dice cuál.\n";
  return 2;
}

std::optional<int> ParsePort(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  int port = kDefaultPort;
  std::string site = ORVANDO_SAMPLE_SITE_DIR;
  std::string log;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      const auto parsed = ParsePort(argv[++i]);
      if (!parsed) return Usage(argv[0]);
      port = *parsed;
    } else if (arg == "--site" && i + 1 < argc) {
      site = argv[++i];
    } else if (arg == "--log" && i + 1 < argc) {
      log = argv[++i];
    } else {
      return Usage(argv[0]);
    }
  }

  // The signals are blocked before any server thread exists, so every thread inherits the
  // mask and the main thread alone collects them with sigwait, outside any signal handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    orvando::testing::SiteServer server(site, ORVANDO_TEST_FIXTURES_DIR, port);
    std::cout << "Sirviendo " << server.root() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    // Asked for, the paths of every request served, one a line, once the server is told to stop.
    if (!log.empty()) {
      std::ofstream out(log);
      for (const std::string& path : server.Requests()) out << path << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "orvando-site: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
