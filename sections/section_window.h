#pragma once

#include <gtkmm/menubar.h>

#include "page_form.h"
#include "section_catalogue.h"

namespace orvando {

// One of the seven section windows: its start page in its own pane, and four commands on its
// menu bar. All seven behave alike; their row of the catalogue tells them apart.
class SectionWindow : public PageForm {
 public:
  SectionWindow(PageContext context, const SectionRow& row);

  void Form_Load() override;
  void Form_Resize();

  void mnuHome_Click();
  void mnuAtras_Click();
  // The forward and reload items bear different names in different windows; each window
  // connects the handlers its row names.
  void mnuAdelante_Click();
  void mnuProx_Click();
  void mnuProximo_Click();
  void mnuRefresh_Click();
  void mnuAct_Click();
  void mnuRefres_Click();

  const SectionRow& row() const { return row_; }
  Gtk::MenuBar& menu_bar() { return menu_bar_; }

 private:
  void ShowStartPage();
  void Back();
  void Forward();
  void Reload();
  void BuildMenu();

  const SectionRow& row_;
  Gtk::MenuBar menu_bar_;
};

}  // namespace orvando
