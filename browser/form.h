#pragma once

#include <gtkmm/window.h>

#include "ruled_window.h"

namespace orvando {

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

 private:
  int busy_ = 0;
  sigc::connection centring_;
  sigc::connection centring_on_map_;
};

}  // namespace orvando
