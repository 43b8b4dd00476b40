#pragma once

// A sound server of the test's own: PulseAudio with one null sink, on the test's private
// runtime folder, so that whatever the engine plays can be recorded from the sink's monitor
// and measured, without a sound card and without reaching anyone else's server.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process_tools.h"

namespace orvando::testing {

class SoundServer {
 public:
  // Starts the server on XDG_RUNTIME_DIR (which must be set) and waits until its sink is
  // there. Throws std::runtime_error when it cannot be had.
  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // What the sink played during the next stretch of time: mono, 16 bits, kRate a second.
  std::vector<short> Record(std::chrono::milliseconds length) const;
  // A recorder that streams what the sink plays to its standard output, in Record's format,
  // until it is ended: for a watch that must see the moment a sound begins.
  std::vector<std::string> RecorderCommand() const;
  // How many streams are connected to the sink now.
  int Streams() const;

  static constexpr int kRate = 16000;

 private:
  std::string log_;
  std::unique_ptr<ChildProcess> server_;
};

// The strength of one frequency in the recording, from 0 (absent) to about 1 (a full-scale
// tone of that frequency alone), by the Goertzel filter.
double ToneLevel(const std::vector<short>& samples, double hertz, int rate = SoundServer::kRate);
// The share of samples louder than a whisper.
double LoudShare(const std::vector<short>& samples);

}  // namespace orvando::testing
