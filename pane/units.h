#pragma once

#include <cmath>

namespace orvando {

// A twip is 1/1440 inch: 15 twips make one pixel at 96 dots per inch.
inline constexpr double kTwipsPerInch = 1440.0;
inline constexpr double kDefaultDpi = 96.0;

constexpr int TwipsToPixels(double twips, double dpi = kDefaultDpi) {
  const double px = twips * dpi / kTwipsPerInch;
  return static_cast<int>(px < 0 ? px - 0.5 : px + 0.5);
}

constexpr float PixelsToTwips(double pixels, double dpi = kDefaultDpi) {
  return static_cast<float>(pixels * kTwipsPerInch / dpi);
}

}  // namespace orvando
