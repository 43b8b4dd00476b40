#include "credits_dialog.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/cssprovider.h>

extern "C" {
#include "orvando_credits_resources.h"
}
#include "screen.h"
#include "units.h"

namespace orvando {

namespace {

// A layout paints no background of its own; these paint their style's background and frame.
void Style(Gtk::Layout& layout, const std::string& declarations) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(".credits-area { " + declarations + " }");
  layout.get_style_context()->add_class("credits-area");
  layout.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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

// The panel's single-line sunken border, drawn inside its size as a picture box draws it.
constexpr int kPanelBorder = 2;

}  // namespace

frmCreditos::frmCreditos() {
  static const bool registered = (orvando_credits_register_resource(), true);
  (void)registered;
  set_title(std::string(kCredits.caption));
  const double dpi = ScreenDpi();
  auto px = [dpi](float twips) { return TwipsToPixels(twips, dpi); };
  // The client area takes its size from the definition and nothing inside follows a change
  // of size: a larger dialog shows more of the face colour, a smaller one cuts the panel off.
  set_default_size(px(kCredits.client_width), px(kCredits.client_height));
  add(client_);
  Style(client_, "background-color: @theme_bg_color;");

  panel_.set_size_request(px(kCredits.panel_width), px(kCredits.panel_height));
  Style(panel_,
        "background-color: #ffffff; border-style: solid; border-width: 1px;"
        " border-color: #808080 #ffffff #ffffff #808080;"
        " box-shadow: inset 1px 1px #404040, inset -1px -1px #d4d0c8;");
  client_.put(panel_, px(kCredits.panel_left), px(kCredits.panel_top));

  for (const CreditsImage& image : kCreditsImages) {
    auto pixbuf = Gdk::Pixbuf::create_from_resource(std::string(image.resource));
    auto* picture = Gtk::manage(new Gtk::Image(pixbuf));
    Gtk::Widget* control = picture;
    if (image.name == "imgOk") {
      auto* box = Gtk::manage(new Gtk::EventBox);
      box->set_visible_window(false);
      box->add(*picture);
      box->signal_button_release_event().connect([this](GdkEventButton* event) {
        if (event->button == 1) imgOk_Click();
        return true;
      });
      control = box;
    }
    panel_.put(*control, kPanelBorder + px(image.left), kPanelBorder + px(image.top));
    controls_.push_back({image.name, control});
  }
  for (const CreditsLabel& label : kCreditsLabels) {
    // Each label clips what does not fit its height, on an opaque background of its own.
    auto* clip = Gtk::manage(new Gtk::Layout);
    clip->set_size_request(px(label.width), px(label.height));
    Style(*clip, std::string("background-color: ") +
                     (label.white ? "#ffffff" : "@theme_bg_color") + ";");
    auto* text = Gtk::manage(new Gtk::Label(std::string(label.text)));
    text->set_line_wrap(true);
    text->set_line_wrap_mode(Pango::WRAP_WORD);
    text->set_size_request(px(label.width), -1);
    text->set_max_width_chars(1);  // the width above decides where lines break
    text->set_justify(label.centred ? Gtk::JUSTIFY_CENTER : Gtk::JUSTIFY_LEFT);
    text->set_xalign(label.centred ? 0.5f : 0.0f);
    text->set_yalign(0.0f);
    if (!label.font.empty()) {
      Pango::AttrList attributes;
      auto font = Pango::Attribute::create_attr_font_desc(
          Pango::FontDescription(std::string(label.font)));
      attributes.insert(font);
      text->set_attributes(attributes);
    }
    clip->put(*text, 0, 0);
    panel_.put(*clip, kPanelBorder + px(label.left), kPanelBorder + px(label.top));
    controls_.push_back({label.name, clip});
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
