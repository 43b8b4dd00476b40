#pragma once

// A sound server of the test's own: PulseAudio with one null sink, on the test's private
// runtime folder, so that whatever the engine plays can be recorded from the sink's monitor
// and measured, without a sound card and without reaching anyone else's server.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_tools.h"

namespace orvando::testing {

class SoundServer {
 public:
  // Starts the server on XDG_RUNTIME_DIR (which must be set) and waits until its sink is
  // there. Throws std::runtime_error when it cannot be had, and leaves its log for the reader.
  SoundServer();
  // Ends the server and removes what it and its clients wrote: its log, and their folder of
  // the home's settings when it was not there before.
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
  std::string settings_;  // the clients' folder under the home; empty when it was there before
  std::unique_ptr<ChildProcess> server_;
};

// Listens to the sink all the time, in short slices, from a thread of its own, and tells when
// a tone was first heard after a moment: what the time from a click to its sound needs. The
// recorder may take a while to start delivering (the sink is idle while nothing plays);
// from then on each slice's time is counted from the first sample, as the sink played it, not
// taken as the slice arrives. Start it well before the moment, and wait until it listens.
class ToneWatch {
 public:
  using Clock = std::chrono::steady_clock;
  ToneWatch(const SoundServer& sound, double hertz, double playing);
  ~ToneWatch();
  ToneWatch(const ToneWatch&) = delete;
  ToneWatch& operator=(const ToneWatch&) = delete;

  // True once the recorder delivers what the sink plays.
  bool Listening() const;
  // When the first slice ending after since in which the tone plays ended, if one has by now.
  std::optional<Clock::time_point> HeardAfter(Clock::time_point since) const;

 private:
  double hertz_;
  double playing_;
  std::unique_ptr<ChildProcess> recorder_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> first_;  // when the first sample delivered was played
  std::vector<double> levels_;              // slice by slice from the first
};

// The strength of one frequency in the recording, from 0 (absent) to about 1 (a full-scale
// tone of that frequency alone), by the Goertzel filter.
double ToneLevel(const std::vector<short>& samples, double hertz, int rate = SoundServer::kRate);
// The share of samples louder than a whisper.
double LoudShare(const std::vector<short>& samples);

}  // namespace orvando::testing
