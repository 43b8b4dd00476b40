#pragma once

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/layout.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "form.h"
#include "provider.h"

namespace orvando {

// The credits dialog's controls, inside the panel. Positions and sizes in twips from the
// panel's inner top-left corner.
struct CreditsLabel {
  std::string_view name;
  float left, top, width, height;
  std::string_view text;
  bool white;             // on the panel's white; otherwise on the face colour
  std::string_view font;  // empty: the toolkit's dialog font, at kDialogFontPoints
  bool centred;
};

// The label rectangles were made for the standard dialog font of the system the sizes come
// from, an 8-point font: at the toolkit's own default size (10 or 11 points) the description
// loses its last words. The family stays the toolkit's.
inline constexpr int kDialogFontPoints = 8;

struct CreditsImage {
  std::string_view name;
  float left, top;
  std::string_view resource;  // its size is the picture's own, at 15 twips a pixel
  std::string_view spoken;    // its name for assistive technologies: what a screen reader says
};

inline constexpr std::array<CreditsLabel, 5> kCreditsLabels{{
    {"Label6", 1920, 240, 2385, 1035,
     "Este programa es un mininavegador web, que se enlaza con sitios web, al igual que lo haria "
     "el Mozilla firefox",
     false, "", false},
    {"Label3", 1920, 1440, 2415, 735, "", false, "", false},
    {"Label1", 1860, 2520, 2535, 585, kProviderName, true, "Arial 9.75", true},
    // The provider's town, province and country, and its e-mail address.
    {"Label5", 2280, 3060, 2115, 315, kProviderPlace, true, "", false},
    {"Label2", 2040, 4140, 2505, 315, kProviderEmail, true, "", false},
}};

// In the order they are stacked, lowest first; every label lies above them, so that no
// letter of a label is hidden where its rectangle overlaps the photograph.
// The two halves of the photograph join into one standing figure on the screen; a screen
// reader meets them one after the other, so each says which half it is. The envelope marks
// the e-mail address beside it; the OK picture is read as the button it is.
inline constexpr std::array<CreditsImage, 4> kCreditsImages{{
    {"Image1", 0, 0, "/orvando/credits/foto-arriba.png",
     "Fotografía de una persona, de la cabeza a la cintura"},
    {"Image2", 0, 1920, "/orvando/credits/foto-abajo.png",
     "Fotografía de una persona, de la cintura a los pies"},
    {"Image3", 1740, 4080, "/orvando/credits/sobre.png", "Correo electrónico"},
    {"imgOk", 3840, 3420, "/orvando/credits/ok.png", "OK"},
}};

struct CreditsDefinition {
  std::string_view caption;  // it ends in a blank
  float client_width, client_height;
  float panel_left, panel_top, panel_width, panel_height;
};

inline constexpr CreditsDefinition kCredits{"Creditos: Brindelo ", 4890, 4725, 120, 60, 4575, 4515};

// The modal credits dialog: static texts and pictures; only a click on the OK picture acts.
class frmCreditos : public Form {
 public:
  frmCreditos();

  void Form_Load() override;
  void imgOk_Click();

  // The named control, for the tests.
  Gtk::Widget* Control(std::string_view name);
  Gtk::Widget& panel() { return panel_; }

 private:
  struct Placed {
    std::string_view name;
    Gtk::Widget* widget;
  };

  Gtk::Layout client_;
  Gtk::Layout panel_;     // Picture1
  Gtk::Layout interior_;  // inside the panel's border, which clips what would reach over it
  std::vector<Placed> controls_;
  // The cursor file the dialog names; nothing reads it, and the dialog shows the standard
  // pointer.
  std::string cursor_file_;
};

}  // namespace orvando
