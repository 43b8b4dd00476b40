#pragma once

// The fault cases that listen to what the program plays: a sound server of the case's own
// beside the fixture's servers.

#include <memory>

#include "sound_server.h"

namespace orvando::testing {

template <typename Fixture>
class WithSoundServer : public Fixture {
 protected:
  void SetUp() override {
    // Before the engine starts: its sandbox lets a web process reach the sound server only if
    // the server's folder exists when the process is made.
    sound = std::make_unique<SoundServer>();
    Fixture::SetUp();
  }
  void TearDown() override {
    // The server's own files under the home go with it, before the fixture checks that the
    // program wrote nothing there.
    sound.reset();
    Fixture::TearDown();
  }

  std::unique_ptr<SoundServer> sound;
};

}  // namespace orvando::testing
