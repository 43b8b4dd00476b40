/*
 * Starts a private PulseAudio server with a null sink and measures what is played into it. The
 * SoundServer constructor returns only once the sink is listed, so recording and stream counting
 * through the command line clients can follow at once. ToneWatch feeds a recorder's output through
 * a pipe to its own thread, which reduces each slice to one tone level; HeardAfter turns a slice's
 * index back into a time. The mutex guards the first sample's time and the levels, which that
 * thread writes and callers read.
 */
#include "sound_server.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
  // The server and its clients keep a cookie there, whatever the anonymous access.
  if (const char* home = std::getenv("HOME")) {
    const std::filesystem::path settings = std::filesystem::path(home) / ".config" / "pulse";
    std::error_code ignored;
    // Checked before the server starts, since afterwards its own folder could not be told from an
    // earlier one.
    if (!std::filesystem::exists(settings, ignored)) settings_ = settings;
  }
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
  // A throw here skips the destructor, so the log stays, while server_ is still destroyed as a
  // finished member.
  if (!up) throw std::runtime_error("the sound server did not start; see " + log_);
}

SoundServer::~SoundServer() {
  if (server_) server_->Terminate(2s);
  std::error_code ignored;
  std::filesystem::remove(log_, ignored);
  if (!settings_.empty()) std::filesystem::remove_all(settings_, ignored);
}

std::vector<short> SoundServer::Record(std::chrono::milliseconds length) const {
  // Two bytes a sample: 500 ms gives 500 * 16000 * 2 / 1000 = 16000 bytes, or 8000 samples.
  const auto bytes = static_cast<long>(length.count()) * kRate * 2 / 1000;
  // parec streams for ever; head takes the stretch wanted and ends it.
  const CommandResult recorded = RunCommand(
      {"sh", "-c",
       std::string("parec --raw --format=s16le --channels=1 --rate=") + std::to_string(kRate) +
           " --latency-msec=20 -d " + kSink + ".monitor | head -c " + std::to_string(bytes)},
      length + 10s);
  // Sized by what arrived, so a recording cut short gives fewer samples, and an odd last byte is
  // dropped.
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

namespace {
// 800 samples, or 50 ms: the step in which ToneWatch can tell times apart.
constexpr std::size_t kSlice = SoundServer::kRate / 20;
}  // namespace

ToneWatch::ToneWatch(const SoundServer& sound, double hertz, double playing)
    : hertz_(hertz), playing_(playing) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("no pipe for the recorder");
  ChildProcess::Options options;
  options.stdout_fd = fds[1];
  recorder_ = std::make_unique<ChildProcess>(sound.RecorderCommand(), options);
  // The reader sees the end of the pipe only when no write end is open; with this copy left open,
  // the destructor's join would hang.
  close(fds[1]);
  reader_ = std::thread([this, fd = fds[0]] {
    std::vector<short> slice(kSlice);
    std::size_t filled = 0;
    for (;;) {
      const ssize_t got =
          read(fd, reinterpret_cast<char*>(slice.data()) + filled, kSlice * 2 - filled);
      if (got <= 0) break;
      {
        std::lock_guard lock(mutex_);
        if (!first_) {
          // The bytes just read were played before now, so the first sample lies their length
          // back: 640 bytes are 320 samples, or 20 ms.
          first_ = Clock::now() - std::chrono::microseconds(static_cast<long>(got) / 2 * 1000000 /
                                                            SoundServer::kRate);
        }
      }
      filled += static_cast<std::size_t>(got);
      // A read may return any part of a slice, even half a sample, so bytes gather until all 1600
      // are there.
      if (filled < kSlice * 2) continue;
      filled = 0;
      const double level = ToneLevel(slice, hertz_);
      std::lock_guard lock(mutex_);
      levels_.push_back(level);
    }
    close(fd);
  });
}

ToneWatch::~ToneWatch() {
  recorder_.reset();  // ends the recorder, and with it the reader's pipe
  reader_.join();
}

bool ToneWatch::Listening() const {
  std::lock_guard lock(mutex_);
  return first_.has_value();
}

std::optional<ToneWatch::Clock::time_point> ToneWatch::HeardAfter(Clock::time_point since) const {
  std::lock_guard lock(mutex_);
  if (!first_) return std::nullopt;
  const auto slice = std::chrono::microseconds(kSlice * 1000000 / SoundServer::kRate);
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    // Slice 0 ends 50 ms after the first sample, slice 2 after 150 ms. A slice that began before
    // since still counts if it ends after it.
    const Clock::time_point end = *first_ + slice * static_cast<long>(i + 1);
    if (end > since && levels_[i] > playing_) return end;
  }
  return std::nullopt;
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
  // The squared magnitude at hertz, from the last two filter states alone. For a full-scale tone
  // over 800 samples it is about 400 * 400, which the return line scales to 2 * 400 / 800 = 1.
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
