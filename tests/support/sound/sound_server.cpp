#include "sound_server.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace orvando::testing {

namespace {

using namespace std::chrono_literals;

constexpr const char* kSink = "orvando_prueba";

std::string RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) throw std::runtime_error("XDG_RUNTIME_DIR is not set");
  return dir;
}

}  // namespace

SoundServer::SoundServer() {
  log_ = RuntimeDir() + "/../pulseaudio.log";
  ChildProcess::Options options;
  options.output_path = log_;
  // Anonymous clients: the engine's sandboxed process has no way to the cookie in the home.
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                               "--use-pid-file=no",
                               "--load=module-native-protocol-unix auth-anonymous=1",
                               std::string("--load=module-null-sink sink_name=") + kSink},
      options);
  const bool up = WaitUntil(
      [&] {
        const CommandResult sinks = RunCommand({"pactl", "list", "short", "sinks"}, 2s);
        return sinks.ok() && sinks.out.find(kSink) != std::string::npos;
      },
      15s, 100ms);
  if (!up) throw std::runtime_error("the sound server did not start; see " + log_);
}

SoundServer::~SoundServer() {
  if (server_) server_->Terminate(2s);
}

std::vector<short> SoundServer::Record(std::chrono::milliseconds length) const {
  const auto bytes = static_cast<long>(length.count()) * kRate * 2 / 1000;
  // parec streams for ever; head takes the stretch wanted and ends it.
  const CommandResult recorded = RunCommand(
      {"sh", "-c",
       std::string("parec --raw --format=s16le --channels=1 --rate=") + std::to_string(kRate) +
           " --latency-msec=20 -d " + kSink + ".monitor | head -c " + std::to_string(bytes)},
      length + 10s);
  std::vector<short> samples(recorded.out.size() / 2);
  std::memcpy(samples.data(), recorded.out.data(), samples.size() * 2);
  return samples;
}

std::vector<std::string> SoundServer::RecorderCommand() const {
  return {"parec",
          "--raw",
          "--format=s16le",
          "--channels=1",
          "--rate=" + std::to_string(kRate),
          "--latency-msec=20",
          "-d",
          std::string(kSink) + ".monitor"};
}

int SoundServer::Streams() const {
  const CommandResult inputs = RunCommand({"pactl", "list", "short", "sink-inputs"}, 5s);
  int lines = 0;
  for (char c : inputs.out) lines += c == '\n';
  return lines;
}

double ToneLevel(const std::vector<short>& samples, double hertz, int rate) {
  if (samples.empty()) return 0;
  const double w = 2 * std::numbers::pi * hertz / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (short sample : samples) {
    const double s0 = sample / 32768.0 + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A full-scale sine over n samples gives a power of (n/2)^2.
  return 2 * std::sqrt(power) / static_cast<double>(samples.size());
}

double LoudShare(const std::vector<short>& samples) {
  if (samples.empty()) return 0;
  long loud = 0;
  for (short sample : samples) loud += std::abs(sample) > 300;
  return static_cast<double>(loud) / static_cast<double>(samples.size());
}

}  // namespace orvando::testing
