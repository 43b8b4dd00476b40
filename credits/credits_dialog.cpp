#include "credits_dialog.h"

#include <atkmm/object.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>

extern "C" {
#include "orvando_credits_resources.h"
}
#include "screen.h"
#include "units.h"

namespace orvando {

namespace {

void AddCss(Gtk::Widget& widget, const std::string& css_class, const std::string& rules) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(rules);
  widget.get_style_context()->add_class(css_class);
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A layout paints no background of its own; these paint their style's background and frame.
void Style(Gtk::Layout& layout, const std::string& declarations) {
  AddCss(layout, "credits-area", ".credits-area { " + declarations + " }");
  layout.signal_draw().connect(
      [&layout](const Cairo::RefPtr<Cairo::Context>& cr) {
        auto style = layout.get_style_context();
        const int width = layout.get_allocated_width();
        const int height = layout.get_allocated_height();
        style->render_background(cr, 0, 0, width, height);
        style->render_frame(cr, 0, 0, width, height);
        return false;
      },
      false);
}

// A label of the dialog: exactly its rectangle, on an opaque background of its own, its text
// broken at word boundaries within its width and cut off below its height. It draws in its
// parent's window, so it is stacked by the order the controls are put in.
class PanelLabel : public Gtk::Label {
 public:
  PanelLabel(const CreditsLabel& label, int width, int height)
      : Gtk::Label(std::string(label.text)), width_(width), height_(height) {
    set_line_wrap(true);
    set_line_wrap_mode(Pango::WRAP_WORD);
    set_max_width_chars(1);  // the rectangle's width decides where lines break
    set_justify(label.centred ? Gtk::JUSTIFY_CENTER : Gtk::JUSTIFY_LEFT);
    set_xalign(label.centred ? 0.5f : 0.0f);
    set_yalign(0.0f);
    AddCss(*this, "credits-label",
           std::string(".credits-label { padding: 0; background-color: ") +
               (label.white ? "#ffffff" : "@theme_bg_color") + "; }");
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override {
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
  }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = width_;
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = height_;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->rectangle(0, 0, width_, height_);
    cr->clip();
    get_style_context()->render_background(cr, 0, 0, width_, height_);
    return Gtk::Label::on_draw(cr);
  }

 private:
  int width_, height_;
};

// The panel's single-line sunken border, drawn inside its size as a picture box draws it.
constexpr int kPanelBorder = 2;

// The toolkit's standard font at the size the dialog's rectangles were made for.
Pango::FontDescription DialogFont() {
  Pango::FontDescription font(Gtk::Settings::get_default()->property_gtk_font_name().get_value());
  font.set_size(kDialogFontPoints * PANGO_SCALE);
  return font;
}

}  // namespace

frmCreditos::frmCreditos() {
  static const bool registered = (orvando_credits_register_resource(), true);
  (void)registered;
  set_title(std::string(kCredits.caption));
  // A dialog to assistive technologies, as its modal showing makes it for the person; the
  // toolkit calls every window it does not build as a dialog a frame.
  get_accessible()->set_role(Atk::ROLE_DIALOG);
  const double dpi = ScreenDpi();
  auto px = [dpi](float twips) { return TwipsToPixels(twips, dpi); };
  // The client area takes its size from the definition and nothing inside follows a change
  // of size: a larger dialog shows more of the face colour, a smaller one cuts the panel off.
  set_default_size(px(kCredits.client_width), px(kCredits.client_height));
  add(client_);
  Style(client_, "background-color: @theme_bg_color;");

  const int panel_width = px(kCredits.panel_width);
  const int panel_height = px(kCredits.panel_height);
  panel_.set_size_request(panel_width, panel_height);
  Style(panel_,
        "background-color: #ffffff; border-style: solid; border-width: 1px;"
        " border-color: #808080 #ffffff #ffffff #808080;"
        " box-shadow: inset 1px 1px #404040, inset -1px -1px #d4d0c8;");
  client_.put(panel_, px(kCredits.panel_left), px(kCredits.panel_top));
  // The controls' positions are measured from the panel's inner corner, and what reaches
  // past the inner edge (the e-mail address's rectangle does) is cut off there.
  interior_.set_size_request(panel_width - 2 * kPanelBorder, panel_height - 2 * kPanelBorder);
  Style(interior_, "background-color: #ffffff;");
  panel_.put(interior_, kPanelBorder, kPanelBorder);

  for (const CreditsImage& image : kCreditsImages) {
    auto pixbuf = Gdk::Pixbuf::create_from_resource(std::string(image.resource));
    auto* picture = Gtk::manage(new Gtk::Image(pixbuf));
    picture->get_accessible()->set_name(std::string(image.spoken));
    Gtk::Widget* control = picture;
    if (image.name == "imgOk") {
      // A button to assistive technologies, named after its face, that looks and acts like
      // the picture it is: a click closes the dialog; it never takes the keyboard focus, so
      // Enter and Space do nothing.
      auto* button = Gtk::manage(new Gtk::Button);
      button->set_relief(Gtk::RELIEF_NONE);
      button->set_can_focus(false);
      button->set_focus_on_click(false);
      button->add(*picture);
      const std::string flat =
          "padding: 0; margin: 0; border: none; border-radius: 0; background: none;"
          " box-shadow: none; outline: none; min-width: 0; min-height: 0;";
      AddCss(*button, "credits-ok",
             "button.credits-ok, button.credits-ok:hover, button.credits-ok:active,"
             " button.credits-ok:checked { " +
                 flat + " }");
      button->get_accessible()->set_name(std::string(image.spoken));
      button->signal_clicked().connect(sigc::mem_fun(*this, &frmCreditos::imgOk_Click));
      control = button;
    }
    interior_.put(*control, px(image.left), px(image.top));
    controls_.push_back({image.name, control});
  }
  const Pango::FontDescription dialog_font = DialogFont();
  for (const CreditsLabel& label : kCreditsLabels) {
    auto* text = Gtk::manage(new PanelLabel(label, px(label.width), px(label.height)));
    Pango::AttrList attributes;
    auto font = Pango::Attribute::create_attr_font_desc(
        label.font.empty() ? dialog_font : Pango::FontDescription(std::string(label.font)));
    attributes.insert(font);
    text->set_attributes(attributes);
    interior_.put(*text, px(label.left), px(label.top));
    controls_.push_back({label.name, text});
  }

  std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons{
      Gdk::Pixbuf::create_from_resource("/orvando/credits/creditos-16.png"),
      Gdk::Pixbuf::create_from_resource("/orvando/credits/creditos-16-256.png")};
  set_icon_list(icons);
  client_.show_all();
}

void frmCreditos::Form_Load() { cursor_file_ = "mano.cur"; }

void frmCreditos::imgOk_Click() { CloseForm(); }

Gtk::Widget* frmCreditos::Control(std::string_view name) {
  for (const Placed& placed : controls_) {
    if (placed.name == name) return placed.widget;
  }
  return nullptr;
}

}  // namespace orvando
