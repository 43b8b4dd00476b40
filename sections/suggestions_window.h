#pragma once

#include "page_form.h"

namespace orvando {

// The suggestions window: one page, no commands, a fixed frame in the screen's corner. Its
// pane is larger than the window, which cuts off its lower part.
struct SuggestionsDefinition {
  std::string_view caption;
  float client_width, client_height;
  TwipRect pane;
  std::string_view path;
};

inline constexpr SuggestionsDefinition kSuggestions{
    "Sugerencias", 6510, 8400, {0, 0, 6555, 9735}, "/forex/Plimsa/sugerencias.html"};

class frmSugerencias : public PageForm {
 public:
  explicit frmSugerencias(PageContext context);

  void Form_Load() override;
};

}  // namespace orvando
