// Listens to a real screen reader reading the real program: Debian's orca on a session bus and
// an accessibility bus of the test's own, on the virtual display, with no speech server, so
// that what it would say is only written to its debug log (read through a terminal, where the
// log is written line by line). The test presses the keys a blind person would press and waits
// for each thing orca says, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "credits_dialog.h"
#include "desktop_support.h"
#include "home.h"
#include "main_menu.h"
#include "menu_plan.h"
#include "process_tools.h"
#include "section_catalogue.h"
#include "site_server.h"
#include "virtual_display.h"
#include "visualizer.h"
#include "xdo.h"

#ifndef ORVANDO_E2E_PROGRAM
#error "ORVANDO_E2E_PROGRAM names the program built for the test port"
#endif
#ifndef ORVANDO_SAMPLE_SITE_DIR
#error "ORVANDO_SAMPLE_SITE_DIR names the sample site's folder"
#endif

namespace orvando::testing {
namespace {

using namespace std::chrono_literals;

// What orca says, utterance by utterance, as its debug log records it ("SPEECH OUTPUT: '...'").
// The log goes to a terminal whose other end a thread of this object reads, so each line is
// here as soon as orca has written it.
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("no terminal for orca's log");
    }
    const std::string terminal = ptsname(master_);
    ChildProcess::Options options;
    options.output_path = folder + "/orca.out";
    options.unset_env = {"NO_AT_BRIDGE"};
    // No speech server: none is asked for, none is started.
    options.env = {{"GSETTINGS_BACKEND", "memory"},
                   {"SPEECHD_CMD", folder + "/no-speech-server"},
                   {"SPEECHD_ADDRESS", "unix_socket:" + folder + "/no-speech-server.sock"}};
    orca_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"orca", "--user-prefs", folder + "/prefs", "--debug-file",
                                 terminal},
        options);
    // Orca waits while the terminal is full, until this reads it.
    reader_ = std::thread([this] { Read(); });
  }

  ~ScreenReader() {
    // Orca ends on a signal only once its main loop lets it; it is given a moment.
    orca_->Terminate(1000ms);
    stop_ = true;
    reader_.join();
    close(master_);
  }

  // Waits until orca says something that satisfies the test, after what it said last time
  // this was asked; returns it.
  std::string WaitFor(const std::function<bool(const std::string&)>& heard,
                      std::chrono::milliseconds timeout = 10s) {
    std::string found;
    WaitUntil(
        [&] {
          std::lock_guard lock(mutex_);
          for (std::size_t i = next_; i < utterances_.size(); ++i) {
            if (heard(utterances_[i])) {
              found = utterances_[i];
              next_ = i + 1;
              return true;
            }
          }
          return false;
        },
        timeout, 50ms);
    return found;
  }

  // Waits until orca says exactly this, but for trailing blanks and a closing full stop.
  bool WaitToSay(const std::string& text) {
    return !WaitFor([&](const std::string& said) { return Trimmed(said) == text; }).empty();
  }

  std::vector<std::string> Said() const {
    std::lock_guard lock(mutex_);
    return utterances_;
  }

  std::string Transcript() const {
    std::string out;
    for (const std::string& said : Said()) out += "\n  '" + said + "'";
    return out;
  }

  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
  }

 private:
  void Read() {
    static const std::regex spoken(R"re(SPEECH OUTPUT: '(.*)'\s*[\[{])re");
    std::string pending;
    char buffer[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::smatch m;
        if (std::regex_search(line, m, spoken)) {
          std::lock_guard lock(mutex_);
          utterances_.push_back(m[1]);
        }
      }
    }
  }

  int master_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> utterances_;
  std::size_t next_ = 0;
  std::unique_ptr<ChildProcess> orca_;
};

// A caption as orca's log gives it: without its mnemonic mark, and trimmed as the log is.
std::string AsSaid(std::string_view caption) { return ScreenReader::Trimmed(Spoken(caption)); }

// The key that chooses a main-menu item from the bar: Alt with the item's mnemonic letter.
std::string AccessKey(std::string_view item) {
  for (const MenuRow& row : kMainMenu) {
    const std::size_t mark = row.caption.find('&');
    if (row.name == item && mark != std::string_view::npos) {
      return std::string("alt+") +
             static_cast<char>(std::tolower(static_cast<unsigned char>(row.caption[mark + 1])));
    }
  }
  throw std::logic_error("no access key for " + std::string(item));
}

// The title of one of the sample site's pages, as its file gives it.
std::string PageTitle(std::string_view path) {
  std::ifstream file(std::string(ORVANDO_SAMPLE_SITE_DIR) + std::string(path));
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t open = page.find("<title>");
  const std::size_t close = page.find("</title>");
  if (open == std::string::npos || close == std::string::npos) {
    throw std::logic_error("no title in " + std::string(path));
  }
  return page.substr(open + 7, close - open - 7);
}

class ScreenReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TemporaryFolder>("orvando-orca");
    buses = std::make_unique<AccessibilityBuses>(folder->path() + "/buses");
    server = std::make_unique<SiteServer>(ORVANDO_TEST_PORT);
  }

  void TearDown() override {
    reader.reset();
    program.reset();
    server.reset();
    buses.reset();
    folder.reset();
  }

  // Presses keys and waits for orca to say each text, one per key.
  void Walk(const std::string& key, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      TypeKeys(key);
      EXPECT_TRUE(reader->WaitToSay(text)) << "after " << key << ", never said '" << text << "'";
    }
  }

  std::unique_ptr<TemporaryFolder> folder;
  std::unique_ptr<AccessibilityBuses> buses;
  std::unique_ptr<SiteServer> server;
  std::unique_ptr<ChildProcess> program;
  std::unique_ptr<ScreenReader> reader;
};

TEST_F(ScreenReaderTest, ReadsTheMenusAndTheCreditsDialogInSpanish) {
  ChildProcess::Options options;
  options.unset_env = {"NO_AT_BRIDGE"};
  program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(std::string(kMainWindow.caption), 30s, &main)) << "no main window";
  reader = std::make_unique<ScreenReader>(folder->path());
  ASSERT_TRUE(reader->WaitToSay("Screen reader on"))
      << "orca did not start" << reader->Transcript();
  // Orca's own words (roles) come in the machine's language; the program's are Spanish.
  EXPECT_TRUE(reader->WaitToSay(std::string(kMainWindow.caption) + " frame"))
      << reader->Transcript();

  // The main window's bar, item by item, and its drop-down.
  std::vector<std::string> bar, drop_down;
  for (const MenuRow& row : kMainMenu) {
    if (row.caption == "-") continue;
    std::string text = AsSaid(row.caption);
    if (row.level == 1 && !row.handler) text += " menu";  // the item that opens the drop-down
    (row.level == 1 ? bar : drop_down).push_back(text);
  }
  KeyTo(main, "F10");
  EXPECT_TRUE(reader->WaitToSay(bar.front())) << reader->Transcript();
  Walk("Right", {bar.begin() + 1, bar.end()});
  Walk("Left", {bar[bar.size() - 2]});
  Walk("Down", drop_down);
  TypeKeys("Escape Escape");

  // A section window's menu: the arrows are read by what they do.
  const SectionRow& section = kSections.front();
  KeyTo(main, AccessKey(section.opened_by));
  unsigned long window = 0;
  ASSERT_TRUE(WaitForWindow(std::string(section.caption), 20s, &window));
  EXPECT_TRUE(reader->WaitToSay(std::string(section.caption) + " frame")) << reader->Transcript();
  KeyTo(window, "F10");
  EXPECT_TRUE(reader->WaitToSay("Inicio")) << reader->Transcript();
  Walk("Right", {"Atrás", "Adelante", std::string(section.reload_caption)});
  TypeKeys("Escape");

  // The credits dialog: announced as a dialog with its texts, then read line by line in flat
  // review (the keypad's 9) down to the envelope and the address: every picture by its name,
  // and the OK button, which Insert with the keypad's 5 reads as a push button.
  KeyTo(main, AccessKey("mnuOrvando"));
  EXPECT_TRUE(reader->WaitToSay(bar[bar.size() - 2])) << reader->Transcript();
  TypeKeys("c");
  const std::string credits(kCredits.caption);
  EXPECT_FALSE(reader
                   ->WaitFor([&](const std::string& said) {
                     return said.rfind(credits + " dialog", 0) == 0;
                   })
                   .empty())
      << "the credits are not read as a dialog" << reader->Transcript();
  ASSERT_TRUE(WaitForWindow(credits, 10s));
  TypeKeys("Insert+KP_Home");
  std::vector<std::string> pictures;
  for (const CreditsImage& image : kCreditsImages) {
    if (image.name != "imgOk") pictures.emplace_back(image.spoken);
  }
  const std::string last_line =
      std::string(kCreditsImages[2].spoken) + " " + std::string(kCreditsLabels[4].text);
  std::vector<std::string> lines;
  for (int i = 0; i < 20 && (lines.empty() || lines.back() != last_line); ++i) {
    TypeKeys("KP_Prior");
    lines.push_back(
        ScreenReader::Trimmed(reader->WaitFor([](const std::string&) { return true; })));
  }
  auto heard = [&](const std::string& text) {
    for (const std::string& line : lines) {
      if (line.rfind(text, 0) == 0) return true;
    }
    return false;
  };
  for (const std::string& picture : pictures) {
    EXPECT_TRUE(heard(picture)) << "never read '" << picture << "'" << reader->Transcript();
  }
  EXPECT_TRUE(heard("OK")) << reader->Transcript();
  // A picture without a name is read as its role alone.
  EXPECT_FALSE(heard("icon")) << reader->Transcript();
  ASSERT_EQ(lines.back(), last_line) << reader->Transcript();
  TypeKeys("KP_Home");
  EXPECT_TRUE(reader->WaitToSay("OK")) << reader->Transcript();
  TypeKeys("Insert+KP_Begin");
  EXPECT_FALSE(reader
                   ->WaitFor([](const std::string& said) {
                     return said.find("OK push button") != std::string::npos;
                   })
                   .empty())
      << "the OK button is not read as one" << reader->Transcript();
}

// Wherever the keyboard focus comes back to a page, the reader names that page: when a window
// opens and when its menu closes. The engine's view is never read as a nameless thing that is
// out of use ("grayed").
TEST_F(ScreenReaderTest, NamesThePageWhenTheFocusReturnsToIt) {
  reader = std::make_unique<ScreenReader>(folder->path());
  ASSERT_TRUE(reader->WaitToSay("Screen reader on"))
      << "orca did not start" << reader->Transcript();
  ChildProcess::Options options;
  options.unset_env = {"NO_AT_BRIDGE"};
  program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVANDO_E2E_PROGRAM}, options);
  unsigned long main = 0;
  ASSERT_TRUE(WaitForWindow(std::string(kMainWindow.caption), 30s, &main)) << "no main window";

  auto names = [&](const std::string& title) {
    return !reader
                ->WaitFor(
                    [&](const std::string& said) { return said.find(title) != std::string::npos; })
                .empty();
  };
  const std::string home = PageTitle(kHomePath);
  EXPECT_TRUE(names(home)) << "the main window's page is not named as it opens"
                           << reader->Transcript();
  KeyTo(main, "F10");
  EXPECT_TRUE(reader->WaitToSay(AsSaid(kMainMenu.front().caption))) << reader->Transcript();
  TypeKeys("Escape");
  EXPECT_TRUE(names(home)) << "the main window's page is not named after its menu closes"
                           << reader->Transcript();

  const SectionRow& section = kSections.front();
  const std::string start = PageTitle(section.start_path);
  KeyTo(main, AccessKey(section.opened_by));
  unsigned long window = 0;
  ASSERT_TRUE(WaitForWindow(std::string(section.caption), 20s, &window));
  EXPECT_TRUE(names(start)) << "a section window's page is not named as it opens"
                            << reader->Transcript();
  KeyTo(window, "F10");
  EXPECT_TRUE(reader->WaitToSay("Inicio")) << reader->Transcript();
  TypeKeys("Escape");
  EXPECT_TRUE(names(start)) << "a section window's page is not named after its menu closes"
                            << reader->Transcript();

  const std::vector<std::string> said = reader->Said();
  EXPECT_TRUE(std::none_of(said.begin(), said.end(), [](const std::string& text) {
    return text.find("grayed") != std::string::npos;
  })) << reader->Transcript();
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
