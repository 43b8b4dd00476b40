// The time from a person's click on a player in a frame from another host to its sound, once
// the page has been open ten seconds: the video channel's own player, which loads nothing
// before the click, and a player that tried to play with sound as its page loaded (the engine
// refused it). Each in the program's video channel window and in the one-view reference showing
// the same page, in turns, at a sound server of the figure's own. The click lands on the
// player's button, found on the screen by its colour.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "figures.h"
#include "section_catalogue.h"
#include "sound_server.h"
#include "units.h"
#include "xdo.h"

namespace orvando::bench {
namespace {

namespace fs = std::filesystem;

// The players' video carries this tone; above the level it counts as playing.
constexpr double kTone = 440;
constexpr double kPlaying = 0.05;
// How long the page is open before the click: the fault held the sound back about as long.
constexpr auto kOpenFor = std::chrono::seconds(10);
constexpr double kTargetSeconds = 1.5;

struct Player {
  std::string name;         // in the samples
  std::string row;          // in the table
  std::string redirect_to;  // the page the channel's address is sent to, or none
};

const std::vector<Player>& Players() {
  static const std::vector<Player> players{
      {"canal", "Clic a sonido: reproductor del canal (s)", ""},
      {"insistente", "Clic a sonido: reproductor que quiso sonar (s)",
       "/_fixtures/canal-insistente.html"},
  };
  return players;
}

const SectionRow& Channel() {
  for (const SectionRow& row : kSections) {
    if (row.window == "frmYoutube") return row;
  }
  throw Broken("no hay ventana del canal de vídeo");
}

// The centre of the players' red button in the window, found in a picture of it.
std::optional<std::pair<int, int>> ButtonIn(unsigned long window) {
  const testing::CommandResult shot = testing::RunCommand(
      {"import", "-silent", "-window", std::to_string(window), "-depth", "8", "ppm:-"},
      std::chrono::seconds(10));
  if (!shot.ok()) return std::nullopt;
  // A binary PPM: "P6", width, height, the largest value, then three bytes a pixel.
  const std::string& data = shot.out;
  std::size_t at = 0;
  int fields[3] = {0, 0, 0};
  auto skip_blanks = [&] {
    while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
  };
  if (data.compare(0, 2, "P6") != 0) return std::nullopt;
  at = 2;
  for (int& field : fields) {
    skip_blanks();
    std::size_t used = 0;
    field = std::stoi(data.substr(at, 12), &used);
    at += used;
  }
  ++at;
  const int width = fields[0], height = fields[1];
  if (data.size() < at + static_cast<std::size_t>(width) * height * 3) return std::nullopt;
  long sx = 0, sy = 0, count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(
          data.data() + at + (static_cast<std::size_t>(y) * width + x) * 3);
      if (p[0] > 200 && p[1] < 90 && p[2] < 90) {
        sx += x;
        sy += y;
        ++count;
      }
    }
  }
  // The button is 64 by 44 pixels, its glyph and rounded corners aside.
  if (count < 1000) return std::nullopt;
  return std::make_pair(static_cast<int>(sx / count), static_cast<int>(sy / count));
}

// The sound server and its recorder go before the program is ended, so that the check that it
// left nothing behind finds only what it started.
double Measure(Session& session, const Subject& subject, const Player& player,
               const std::string& pulse, bool program) {
  // Before the program: its engine's sandbox lets a web process reach the sound server only if
  // the server's folder exists when the process is made.
  std::unique_ptr<testing::SoundServer> sound;
  try {
    sound = std::make_unique<testing::SoundServer>();
  } catch (const std::exception& e) {
    throw Broken(std::string("sin servidor de sonido: ") + e.what());
  }
  Environment env = subject.env;
  env["PULSE_SERVER"] = pulse;
  Running running =
      session.Launch(subject.what, subject.log + "-sonido-" + player.name, subject.argv, env);
  const Shown main = session.WaitTitled(running, subject.main_title, running.started);
  running.main = main;
  Shown shown = main;
  if (program) {
    session.Activate(main.id);
    const auto asked = Clock::now();
    session.Choose(running, KeysFor("mnuYoutube"), asked);
    shown = session.WaitTitled(running, std::string(Channel().caption), asked);
  }
  // Listening all the while the page is open: the recorder takes a moment to start.
  auto watch = std::make_unique<testing::ToneWatch>(*sound, kTone, kPlaying);
  std::this_thread::sleep_for(kOpenFor);
  if (!watch->Listening()) session.Fail(running, "el grabador no entrega sonido");
  const auto button = ButtonIn(shown.id);
  if (!button) {
    testing::Screenshot(session.logs() + "/sonido-" + player.name + "-" + subject.log + ".png",
                        shown.id);
    session.Fail(running, "no se encontró el botón del reproductor");
  }
  if (watch->HeardAfter(Clock::now() - std::chrono::seconds(8))) {
    session.Fail(running, "el reproductor sonó antes del clic");
  }
  const auto clicked = Clock::now();
  session.ClickInWindow(shown.id, button->first, button->second);
  std::optional<Clock::time_point> heard;
  testing::WaitUntil(
      [&] {
        heard = watch->HeardAfter(clicked);
        return heard.has_value();
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (!heard) session.Fail(running, "el reproductor no sonó tras el clic");
  watch.reset();
  sound.reset();
  session.Activate(main.id);
  session.Choose(running, subject.quit, Clock::now());
  session.Finish(running);
  return std::chrono::duration<double>(*heard - clicked).count();
}

}  // namespace

void ClickToSound(Session& session, Results& results, int run) {
  // A sound server of the figure's own for each measurement, in a runtime folder of the
  // figure's; the programs reach it through its socket, which their engine's sandbox lets their
  // web processes reach too.
  std::string folder = fs::temp_directory_path() / "orvando-bench-sonido-XXXXXX";
  if (!mkdtemp(folder.data())) throw Broken("no se puede crear la carpeta del sonido");
  const char* had = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> previous = had ? std::optional<std::string>(had) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  struct Restore {
    const std::optional<std::string>& previous;
    const std::string& folder;
    ~Restore() {
      if (previous) {
        setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
      } else {
        unsetenv("XDG_RUNTIME_DIR");
      }
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } restore{previous, folder};
  const std::string pulse = "unix:" + folder + "/pulse/native";
  const std::string channel(Channel().start_path);
  const std::string size = std::to_string(TwipsToPixels(Channel().client_width)) + "x" +
                           std::to_string(TwipsToPixels(Channel().client_height));
  Subject reference = Reference(session, Drawing::kSameSettings);
  reference.argv = {session.options().reference_view,
                    session.Uri(channel),
                    session.Uri(channel),
                    session.Uri(channel),
                    "--size",
                    size};
  const Subject program = Program(session);
  for (const Player& player : Players()) {
    if (!player.redirect_to.empty()) session.server().Redirect(channel, player.redirect_to);
    // Which goes first alternates from run to run.
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_program = (turn == 0) == (run % 2 == 1);
      const double seconds =
          Measure(session, is_program ? program : reference, player, pulse, is_program);
      results.Add("sonido." + player.name + "." + (is_program ? "programa" : "referencia"),
                  seconds);
    }
    session.server().Reset(channel);
  }
}

void ClickToSoundRows(const Results& results, Rows& rows) {
  for (const Player& player : Players()) {
    const std::string p = "sonido." + player.name + ".programa";
    const std::string r = "sonido." + player.name + ".referencia";
    const double program = results.Median(p);
    rows.push_back({player.row, Fixed(program, 2), Fixed(results.Median(r), 2),
                    Fixed(PairedRatio(results, p, r), 3), "≤ " + Fixed(kTargetSeconds, 1),
                    Verdict(program <= kTargetSeconds)});
  }
}

}  // namespace orvando::bench
