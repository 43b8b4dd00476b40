/*
 * Titles, fixes and places a window from the constants in kSuggestions, then loads its one page in
 * Form_Load.
 */
#include "suggestions_window.h"

namespace orvando {

frmSugerencias::frmSugerencias(PageContext context)
    : PageForm(std::move(context), kSuggestions.pane) {
  set_title(std::string(kSuggestions.caption));
  FixFrame();
  FixAreaSize(kSuggestions.client_width, kSuggestions.client_height);
  move(0, 0);
}

void frmSugerencias::Form_Load() { LoadPage(kSuggestions.path); }

}  // namespace orvando
