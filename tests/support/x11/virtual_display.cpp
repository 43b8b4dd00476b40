#include "virtual_display.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "own_loopback.h"

namespace orvando::testing {
namespace {

VirtualDisplay* installed = nullptr;

void SetVariable(const char* name, const std::string& value) {
  if (setenv(name, value.c_str(), 1) != 0) {
    throw std::runtime_error(std::string("setenv ") + name + ": " + std::strerror(errno));
  }
}

// The network of a test process that serves a program built for a fixed port, set up after the
// X server has started (see InstallOwnLoopback).
class OwnedLoopback : public ::testing::Environment {
 public:
  explicit OwnedLoopback(int port) : port_(port) {}
  void SetUp() override {
    try {
      std::cerr << "Port " << port_ << " of the tests: " << OwnLoopback(port_) << "\n";
    } catch (const std::exception& error) {
      ADD_FAILURE() << "No safe use of port " << port_ << ": " << error.what();
      std::exit(1);
    }
  }

 private:
  int port_;
};

}  // namespace

VirtualDisplay::VirtualDisplay() { installed = this; }

VirtualDisplay::~VirtualDisplay() {
  if (installed == this) installed = nullptr;
}

VirtualDisplay* VirtualDisplay::Get() { return installed; }

void VirtualDisplay::SetUp() {
  std::string error;
  try {
    error = Start();
  } catch (const std::exception& exception) {
    error = exception.what();
  }
  if (!error.empty()) {
    // After a failure here gtest would still go through every test and report each as skipped,
    // and a run without its screen must neither pass nor look skipped: the failure is recorded,
    // whatever did start is stopped, and the executable ends unsuccessfully before any test.
    const std::string message = "The GUI tests cannot run: " + error;
    ADD_FAILURE() << message;
    TearDown();
    std::cerr << message << "\nNo test was run.\n" << std::flush;
    std::exit(1);
  }
}

std::string VirtualDisplay::Start() {
  home_ = std::make_unique<TemporaryFolder>("orvando-home");
  harness_ = std::make_unique<TemporaryFolder>("orvando-x11");

  for (const auto& [name, value] : PrivateHome(home())) SetVariable(name.c_str(), value);
  // Nothing of the session the tests were started from may leak in: its compositor, its message
  // bus (whose services would write into the real home), its X credentials. The toolkit is held
  // to X, and kept from looking for an accessibility bus that this session does not have.
  SetVariable("GDK_BACKEND", "x11");
  SetVariable("NO_AT_BRIDGE", "1");
  for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                           "XDG_SESSION_TYPE", "DISPLAY"}) {
    unsetenv(name);
  }

  session_ = std::make_unique<XSession>(harness_dir());
  display_ = session_->display();
  SetVariable("DISPLAY", display_);

  const auto files = FilesBelow(home());
  harness_files_ = std::set<std::string>(files.begin(), files.end());
  return {};
}

void VirtualDisplay::TearDown() {
  session_.reset();

  const char* keep = std::getenv("ORVANDO_KEEP_GUI_HOME");
  if ((keep_home_ || (keep != nullptr && *keep != '\0')) && home_) {
    std::cerr << "Kept the GUI tests' home " << home() << " and the display's logs in "
              << harness_dir() << "\n";
    home_->Keep();
    if (harness_) harness_->Keep();
  }
  home_.reset();
  harness_.reset();
}

std::vector<std::string> VirtualDisplay::FilesUnderHome() const {
  std::vector<std::string> files = FilesBelow(home());
  std::erase_if(files, [this](const std::string& file) { return harness_files_.count(file) > 0; });
  return files;
}

void InstallOwnLoopback(int port) { ::testing::AddGlobalTestEnvironment(new OwnedLoopback(port)); }

void InstallVirtualDisplay() { ::testing::AddGlobalTestEnvironment(new VirtualDisplay); }

int RunGuiTests(int argc, char** argv, int fixed_port) {
  ::testing::InitGoogleTest(&argc, argv);
  InstallVirtualDisplay();
  if (fixed_port > 0) InstallOwnLoopback(fixed_port);
  return RUN_ALL_TESTS();
}

void InitToolkit() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = gtk_init_check(nullptr, nullptr);
    if (ready) Gtk::Main::init_gtkmm_internals();
  });
  if (!ready) {
    const char* display = std::getenv("DISPLAY");
    throw std::runtime_error(std::string("GTK cannot open the display ") +
                             (display != nullptr ? display : "(DISPLAY is not set)"));
  }
}

}  // namespace orvando::testing
