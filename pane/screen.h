#pragma once

namespace orvando {

// The screen's resolution in dots per inch, 96 where the display does not tell.
double ScreenDpi();

}  // namespace orvando
