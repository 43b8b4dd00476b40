#include "section_catalogue.h"

#include <cfenv>
#include <cmath>

#include "errors.h"

namespace orvando {

namespace {
float Inset(float outer) {
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile float result = outer - kPaneInset;
  // A size that is not a number is an invalid operation too, though the subtraction of a
  // quiet NaN or an infinity raises no flag.
  if (std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) || !std::isfinite(result)) {
    throw RuntimeError(kErrorOverflow, "Desbordamiento");
  }
  return result < 0 ? 0.0f : static_cast<float>(result);
}
}  // namespace

PaneSize FitPane(float outer_width, float outer_height) {
  const float width = Inset(outer_width);
  const float height = Inset(outer_height);
  return {width, height};
}

}  // namespace orvando
