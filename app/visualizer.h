#pragma once

#include <gtkmm/menubar.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "home.h"
#include "main_menu.h"
#include "page_form.h"

namespace orvando {

// The main window's fixed definition; sizes in twips.
struct MainWindowDefinition {
  std::string_view caption;
  std::uint32_t background;  // 0x00BBGGRR
  std::uint32_t foreground;
  std::string_view font;
  float client_width, client_height;  // below the menu bar
  TwipRect pane;  // overhangs the client area left, right and bottom; the window clips it
  std::string_view start_path;
};

// clang-format off
inline constexpr MainWindowDefinition kMainWindow{
    "Orvando v1.0", 0x00404040, 0x00404040, "9pt \"Arial Narrow\"", 6195, 9435,
    {-60, 0, 6915, 9705}, kHomePath};
// clang-format on

inline constexpr std::string_view kTvPath = "/forex/Plimsa/tv.html";
inline constexpr std::string_view kRadioPath = "/forex/Plimsa/radio.html";

// How the main menu reaches the other windows: by name, through the window rule.
struct WindowCommands {
  std::function<void(const std::string&)> show;        // modeless
  std::function<void(const std::string&)> show_modal;  // held until it closes
  std::function<void()> end_program;
};

class Visualizer : public PageForm {
 public:
  // With a started view, the pane takes it over: the program's start has asked it for the
  // home page already.
  Visualizer(PageContext context, WindowCommands commands, StartedView started = {});

  void Form_Load() override;

  void mnuTv_Click();
  void mnuRadio_Click();
  void mnuCalendario_Click();
  void mnuInformación_Click();
  void mnuSugerencias_Click();
  void mnuNovedades_Click();
  void mnuYoutube_Click();
  void mnuConcursos_Click();
  void mnuBrokers_Click();
  void mnuRedes_Click();
  void mnuCreditos_Click();
  void mnuExit_Click();

  Gtk::MenuBar& menu_bar() { return menu_bar_; }

 private:
  void ShowStartPage();
  void BuildMenu();

  WindowCommands commands_;
  Gtk::MenuBar menu_bar_;
};

}  // namespace orvando
