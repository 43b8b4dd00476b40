#pragma once

#include <gtkmm/window.h>

#include <map>
#include <set>

#include "ruled_window.h"

namespace orvando {

// Whether a key is the program's: Alt (or Meta) by itself, any key pressed with Alt held (a
// mnemonic, or one the menu ignores), F10, and every key while a menu of the program holds the
// keyboard. Keys typed with AltGr are characters and stay the page's.
bool ProgramsKey(const GdkEventKey& event);

// One window of the program on the toolkit: built hidden from its fixed definition, loaded
// by Form_Load before it is first shown, destroyed when closed.
class Form : public Gtk::Window, public RuledWindow {
 public:
  Form() = default;

  void Form_Load() override {}
  void ShowWindow() override { show(); }
  void PresentWindow() override { present(); }
  void HideWindow() override { hide(); }
  void DropPane() override {}
  void MakeModal(RuledWindow* centre_over) override;
  bool Busy() const override { return busy_ > 0; }

  // Held by every handler of the form that may process window events: the form's object
  // must outlive it, even when the window is closed meanwhile.
  class BusyScope {
   public:
    explicit BusyScope(Form& form) : form_(form) { ++form_.busy_; }
    ~BusyScope() {
      if (--form_.busy_ == 0 && form_.on_settled) form_.on_settled();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    Form& form_;
  };

 protected:
  // Puts the window's frame centred over the owner's frame.
  void CentreOver(Gtk::Window& owner);

  // A thin fixed frame that the user cannot resize, with the close box and no minimise or
  // maximise box.
  void FixFrame();

  // The form's own close, as its close box would.
  void CloseForm() {
    if (on_close_request) on_close_request();
  }

  bool on_delete_event(GdkEventAny*) override {
    CloseForm();
    return true;  // the window rule destroys the window; GTK would only hide it
  }

  // The keys the program takes for itself (see ProgramsKey) go to the window's mnemonics and
  // accelerators and to its menu, never to the widget with the keyboard focus: a page in a
  // pane would see them as the person's keys, and take them as leave to open windows, write
  // the clipboard or open a file chooser. Every other key reaches the focus as usual.
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_key_release_event(GdkEventKey* event) override;

 private:
  int busy_ = 0;
  // The keys whose press went on to the focus and that are not released yet. Only their
  // release goes there too: the release of a key the program took (or that a menu holding the
  // keyboard took before the window saw it) is the program's, whatever is held by then.
  std::set<guint16> focus_keys_down_;
  // When each key was last released, by the server's clock.
  std::map<guint16, guint32> released_at_;
  sigc::connection centring_;
  sigc::connection centring_on_map_;
};

}  // namespace orvando
