// Opens the credits dialog of the real program on a virtual display and works it with the
// pointer and the keyboard through the X server; a screenshot is compared with a reference.
#include <gdkmm/pixbuf.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/layout.h>

#include <cstdlib>
#include <filesystem>

#include "app_fixture.h"
#include "credits_dialog.h"
#include "process_tools.h"
#include "section_window.h"
#include "units.h"
#include "visualizer.h"
#include "xdo.h"

#ifndef ORVANDO_REFERENCE_DIR
#error "ORVANDO_REFERENCE_DIR names the reference screenshots' folder"
#endif

namespace orvando::testing {
namespace {

class CreditsDialog : public AppTest {
 protected:
  Visualizer* main = nullptr;
  bool returned = false;

  void SetUp() override {
    AppTest::SetUp();
    Started();
    main = Window<Visualizer>("Visualizer");
  }

  frmCreditos* dialog() { return Window<frmCreditos>("frmCreditos"); }

  // The text of a label control: the control itself, or the label it holds.
  static Gtk::Label* LabelOf(frmCreditos& d, std::string_view name) {
    Gtk::Widget* control = d.Control(name);
    if (auto* label = dynamic_cast<Gtk::Label*>(control)) return label;
    auto* holder = dynamic_cast<Gtk::Container*>(control);
    return holder && !holder->get_children().empty()
               ? dynamic_cast<Gtk::Label*>(holder->get_children().front())
               : nullptr;
  }

  // A control's rectangle in the dialog's own area, in pixels.
  static Gdk::Rectangle Placed(frmCreditos& d, std::string_view name) {
    Gtk::Widget* control = d.Control(name);
    int x = 0, y = 0;
    control->translate_coordinates(d, 0, 0, x, y);
    return {x, y, control->get_allocated_width(), control->get_allocated_height()};
  }

  // The part of the panel inside its border, in the dialog's own area.
  static Gdk::Rectangle PanelInside(frmCreditos& d) {
    int x = 0, y = 0;
    d.panel().translate_coordinates(d, 0, 0, x, y);
    return {x + 2, y + 2, d.panel().get_allocated_width() - 4,
            d.panel().get_allocated_height() - 4};
  }

  // A screenshot of the open dialog's own area.
  Glib::RefPtr<Gdk::Pixbuf> Shot(frmCreditos& d) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("orvando-credits-shot-" + std::to_string(getpid()) + ".png");
    Screenshot(path, XidOf(d));
    auto shot = Gdk::Pixbuf::create_from_file(path);
    std::filesystem::remove(path);
    return shot;
  }

  // Runs the test body while the credits command is held in its modal wait. A dialog still
  // open long after the body is a failure, closed so that the test ends.
  void WhileOpen(std::function<void(frmCreditos&)> body) {
    bool body_done = false;
    sigc::connection watchdog;
    When([&] { return dialog() && dialog()->get_visible() && dialog()->get_mapped(); },
         [this, body, &body_done, &watchdog] {
           PumpFor(300ms);  // let the window manager place it
           body(*dialog());
           body_done = true;
           watchdog = Soon(
               [this] {
                 if (!dialog()) return;
                 ADD_FAILURE() << "the dialog did not close";
                 dialog()->imgOk_Click();
               },
               5s);
         });
    main->mnuCreditos_Click();
    watchdog.disconnect();
    EXPECT_TRUE(body_done);
    returned = true;
  }
};

TEST_F(CreditsDialog, ControlsStandAtTheirPlacesWithTheirTexts) {
  WhileOpen([&](frmCreditos& d) {
    EXPECT_EQ(d.get_title(), "Creditos: Brindelo ");
    EXPECT_TRUE(d.get_modal());
    struct Expected {
      const char* name;
      float left, top;
      int width, height;
    };
    // Images at their pictures' own sizes, labels at theirs; twips at 15 a pixel.
    for (const Expected& e :
         {Expected{"Image1", 0, 0, 132, 131}, Expected{"Image2", 0, 1920, 120, 168},
          Expected{"imgOk", 3840, 3420, 32, 18}, Expected{"Image3", 1740, 4080, 18, 18},
          Expected{"Label6", 1920, 240, 159, 69}, Expected{"Label3", 1920, 1440, 161, 49},
          Expected{"Label1", 1860, 2520, 169, 39}, Expected{"Label5", 2280, 3060, 141, 21},
          Expected{"Label2", 2040, 4140, 167, 21}}) {
      SCOPED_TRACE(e.name);
      Gtk::Widget* control = d.Control(e.name);
      ASSERT_NE(control, nullptr);
      int x = 0, y = 0;
      ASSERT_TRUE(control->translate_coordinates(d.panel(), 0, 0, x, y));
      // Measured from the panel's inner corner, inside its two-pixel sunken border.
      EXPECT_EQ(x - 2, TwipsToPixels(e.left));
      EXPECT_EQ(y - 2, TwipsToPixels(e.top));
      EXPECT_EQ(control->get_allocated_width(), e.width);
      EXPECT_EQ(control->get_allocated_height(), e.height);
    }
    auto text_of = [&](const char* name) { return LabelOf(d, name)->get_text(); };
    EXPECT_EQ(text_of("Label6"),
              "Este programa es un mininavegador web, que se enlaza con sitios web, al igual "
              "que lo haria el Mozilla firefox");
    EXPECT_EQ(text_of("Label3"), "");
    EXPECT_EQ(text_of("Label1"), "Dororozuru Informática Kestrane");
    EXPECT_NE(text_of("Label5").find(" - "), std::string::npos);
    EXPECT_NE(text_of("Label2").find("@"), std::string::npos);
    // The panel: 4575 by 4515 twips at 120, 60 in the client area.
    EXPECT_EQ(d.panel().get_allocated_width(), 305);
    EXPECT_EQ(d.panel().get_allocated_height(), 301);
    d.imgOk_Click();
  });
  EXPECT_TRUE(returned);
}

// A pixel of a screenshot, as 0xRRGGBB.
unsigned PixelAt(const Glib::RefPtr<Gdk::Pixbuf>& shot, int x, int y) {
  const guint8* p = shot->get_pixels() + y * shot->get_rowstride() + x * shot->get_n_channels();
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

TEST_F(CreditsDialog, EveryWordOfEveryLabelIsVisibleAndWhole) {
  WhileOpen([&](frmCreditos& d) {
    const Gdk::Rectangle inside = PanelInside(d);
    for (const CreditsLabel& label : kCreditsLabels) {
      SCOPED_TRACE(std::string(label.name));
      Gtk::Label* text = LabelOf(d, label.name);
      ASSERT_NE(text, nullptr);
      // What of the label's rectangle the panel's border leaves visible.
      Gdk::Rectangle visible = Placed(d, label.name);
      bool on_screen = false;
      visible = visible.intersect(inside, on_screen);
      ASSERT_TRUE(on_screen);
      EXPECT_EQ(visible.get_width(),
                std::min(TwipsToPixels(label.width),
                         inside.get_x() + inside.get_width() - visible.get_x()));
      EXPECT_EQ(visible.get_height(), TwipsToPixels(label.height));
      // Every line of the text, as the label lays it out at its width, lies inside that part.
      Pango::Rectangle ink, logical;
      text->get_layout()->get_pixel_extents(ink, logical);
      int layout_x = 0, layout_y = 0;
      text->get_layout_offsets(layout_x, layout_y);
      int label_x = 0, label_y = 0;
      text->translate_coordinates(d, 0, 0, label_x, label_y);
      // get_layout_offsets() counts from the label's window; a label with none of its own
      // shares its parent's, where its allocation begins.
      const Gtk::Allocation at = text->get_allocation();
      const int left = label_x + layout_x - at.get_x() + logical.get_x();
      const int top = label_y + layout_y - at.get_y() + logical.get_y();
      EXPECT_GE(left, visible.get_x());
      EXPECT_GE(top, visible.get_y());
      EXPECT_LE(left + logical.get_width(), visible.get_x() + visible.get_width())
          << text->get_text() << ": " << logical.get_width() << " px wide";
      EXPECT_LE(top + logical.get_height(), visible.get_y() + visible.get_height())
          << text->get_text() << ": " << text->get_layout()->get_line_count() << " lines, "
          << logical.get_height() << " px high";
    }
    // Where a label on the face colour overlaps a picture, the label is on top: none of the
    // picture's white shows there. And the panel's border is whole beside the address.
    const Glib::RefPtr<Gdk::Pixbuf> shot = Shot(d);
    for (const CreditsLabel& label : kCreditsLabels) {
      if (label.white) continue;
      for (const CreditsImage& image : kCreditsImages) {
        bool overlap = false;
        const Gdk::Rectangle both = Placed(d, label.name).intersect(Placed(d, image.name), overlap);
        if (!overlap) continue;
        SCOPED_TRACE(std::string(label.name) + " over " + std::string(image.name));
        int white = 0;
        for (int y = both.get_y(); y < both.get_y() + both.get_height(); ++y) {
          for (int x = both.get_x(); x < both.get_x() + both.get_width(); ++x) {
            white += PixelAt(shot, x, y) == 0xffffff;
          }
        }
        EXPECT_EQ(white, 0) << both.get_width() << "x" << both.get_height() << " at "
                            << both.get_x() << "," << both.get_y();
      }
    }
    const Gdk::Rectangle address = Placed(d, "Label2");
    const int border_x = inside.get_x() + inside.get_width();  // the border's inner column
    int covered = 0;
    for (int y = address.get_y(); y < address.get_y() + address.get_height(); ++y) {
      covered += PixelAt(shot, border_x, y) == 0xffffff;
    }
    EXPECT_EQ(covered, 0) << "rows of the panel's border covered by the address";
    d.imgOk_Click();
  });
  EXPECT_TRUE(returned);
}

TEST_F(CreditsDialog, EachOpeningIsCentredOverTheMainWindowAtItsDesignSize) {
  const unsigned long main_id = XidOf(*main);
  ASSERT_TRUE(
      PumpUntil([&] { return FrameGeometry(main_id).width > WindowGeometry(main_id).width; }, 5s));
  const Geometry owner = FrameGeometry(main_id);
  std::vector<Geometry> openings;
  for (int opening = 0; opening < 2; ++opening) {
    returned = false;
    WhileOpen([&](frmCreditos& d) {
      const unsigned long id = XidOf(d);
      PumpUntil([&] { return FrameGeometry(id).width > WindowGeometry(id).width; }, 3s);
      openings.push_back(WindowGeometry(id));
      const Geometry frame = FrameGeometry(id);
      EXPECT_NEAR(frame.x + frame.width / 2.0, owner.x + owner.width / 2.0, 1.0)
          << frame << " over " << owner;
      EXPECT_NEAR(frame.y + frame.height / 2.0, owner.y + owner.height / 2.0, 1.0)
          << frame << " over " << owner;
      // Moved and made larger by the user, it still opens next time as designed.
      for (const std::vector<std::string>& command :
           {std::vector<std::string>{"xdotool", "windowsize", std::to_string(id), "500", "450"},
            std::vector<std::string>{"xdotool", "windowmove", std::to_string(id), "600", "500"}}) {
        const CommandResult result = RunCommand(command);
        EXPECT_TRUE(result.ok()) << result.err;
      }
      EXPECT_TRUE(PumpUntil(
          [&] { return WindowGeometry(id).width == 500 && FrameGeometry(id).x >= 590; }, 5s))
          << FrameGeometry(id);
      d.imgOk_Click();
    });
    EXPECT_TRUE(returned);
  }
  ASSERT_EQ(openings.size(), 2u);
  EXPECT_EQ(openings[0].width, TwipsToPixels(kCredits.client_width));
  EXPECT_EQ(openings[0].height, TwipsToPixels(kCredits.client_height));
  EXPECT_EQ(openings[1], openings[0]);
}

TEST_F(CreditsDialog, OnlyTheOkPictureClosesItAndTheOtherWindowsTakeNoInput) {
  server->ClearLog();
  bool open_after_keys = false;
  bool open_after_clicks = false;
  WhileOpen([&](frmCreditos& d) {
    const unsigned long id = XidOf(d);
    // Nor does Space: the OK button never takes the keyboard focus.
    KeyTo(id, "Escape");
    KeyTo(id, "Return");
    KeyTo(id, "space");
    PumpFor(300ms);
    open_after_keys = dialog() == &d && d.get_visible();
    // Clicks on the photograph, the texts, the envelope and the address do nothing.
    for (const char* name : {"Image1", "Image2", "Label6", "Label1", "Image3", "Label2"}) {
      Click(*d.Control(name));
    }
    // The main window takes no input: neither a click on its menu nor the focus, so that
    // its keys reach the dialog instead.
    Click(*main->menu_bar().get_children().front());
    try {
      Activate(XidOf(*main));
    } catch (const std::exception&) {
      // Refused while the dialog is open, as it should be.
    }
    KeyTo(id, "alt+t");
    PumpFor(500ms);
    open_after_clicks = dialog() == &d && d.get_visible();
    EXPECT_FALSE(returned);
    Click(*d.Control("imgOk"));
  });
  EXPECT_TRUE(open_after_keys);
  EXPECT_TRUE(open_after_clicks);
  EXPECT_TRUE(returned);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(server->RequestCount(kTv), 0);
  // The main window takes input again.
  KeyTo(XidOf(*main), "alt+t");
  EXPECT_TRUE(Shows(main->pane(), kTv));
}

TEST_F(CreditsDialog, TheCloseBoxClosesItLikeTheOkPicture) {
  WhileOpen([&](frmCreditos& d) { CloseWindow(XidOf(d)); });
  EXPECT_TRUE(returned);
  EXPECT_EQ(dialog(), nullptr);
  // Opened again, it is built afresh at its design state.
  returned = false;
  WhileOpen([&](frmCreditos& d) {
    EXPECT_EQ(d.get_title(), "Creditos: Brindelo ");
    d.imgOk_Click();
  });
  EXPECT_TRUE(returned);
}

TEST_F(CreditsDialog, LoadsInOtherWindowsGoOnWhileItIsOpen) {
  const std::string page = "/forex/Plimsa/Brokers.html";
  server->Hold(page);
  bool complete_while_open = false;
  bool section_visible_while_open = true;
  When([&] { return server->Waiting(page) > 0; },
       [&] {
         // The section window's first load is waiting; the credits open inside that wait.
         WhileOpen([&](frmCreditos& d) {
           server->Release(page);
           auto* section = Window<SectionWindow>("frmBrokers");
           complete_while_open = PumpUntil([&] { return section->pane()->ReadyState() == 4; }, 10s);
           section_visible_while_open = section->get_visible();
           d.imgOk_Click();
         });
       });
  main->mnuBrokers_Click();
  EXPECT_TRUE(complete_while_open);
  // The wait that was running before the dialog resumes only once the dialog has closed.
  EXPECT_FALSE(section_visible_while_open);
  EXPECT_TRUE(Window<SectionWindow>("frmBrokers")->get_visible());
}

TEST_F(CreditsDialog, LooksLikeTheReference) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orvando-credits-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string shot = (dir / "creditos.png").string();
  const std::string reference = std::string(ORVANDO_REFERENCE_DIR) + "/creditos.png";
  WhileOpen([&](frmCreditos& d) {
    Screenshot(shot, XidOf(d));
    d.imgOk_Click();
  });
  ASSERT_TRUE(fs::exists(shot));
  // Pixels that differ by more than a quarter of the range; font smoothing stays below.
  const CommandResult compare = RunCommand(
      {"compare", "-metric", "AE", "-fuzz", "25%", shot, reference, (dir / "diff.png").string()});
  // compare exits 0 for alike, 1 for different images, 2 when it could not compare them.
  const bool compared = WIFEXITED(compare.status) && WEXITSTATUS(compare.status) <= 1;
  ASSERT_TRUE(compared) << compare.err << " (the screenshot stays in " << shot << ")";
  const long differing = std::atol(compare.err.c_str());
  EXPECT_LT(differing, 400) << "the dialog no longer looks like " << reference << "; see " << shot
                            << " and " << (dir / "diff.png").string();
  if (differing < 400) fs::remove_all(dir);
}

}  // namespace
}  // namespace orvando::testing

int main(int argc, char** argv) { return orvando::testing::RunGuiTests(argc, argv); }
