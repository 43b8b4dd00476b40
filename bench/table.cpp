// Ratios and the printed tables.
#include "table.h"

#include <algorithm>
#include <iostream>

#include "figures.h"

namespace orvando::bench {

std::string Ratio(double a, double b) { return b > 0 ? Fixed(a / b, 3) : std::string("—"); }

// The median of the ratios taken pair by pair, not the ratio of two medians: {2, 9, 4} against {1,
// 3, 4} gives 2, 3 and 1, so 2. Readings without a partner, or with a divisor not above zero, are
// left out.
double PairedRatio(const Results& results, const std::string& a, const std::string& b) {
  const auto& as = results.Of(a);
  const auto& bs = results.Of(b);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(as.size(), bs.size()); ++i) {
    if (bs[i] > 0) ratios.push_back(as[i] / bs[i]);
  }
  return Median(ratios);
}

std::string Verdict(bool met) { return met ? "sí" : "no"; }

void PrintTable(const Row& header, const Rows& rows) {
  // Widths in characters, not bytes: the texts hold accented letters.
  auto width = [](const std::string& s) {
    std::size_t n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx): "sí" is three bytes but counts as 2.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  // The order here is the order of the columns. The pointers refer to the row's own strings, so
  // the row must outlive them.
  auto cells = [](const Row& r) {
    return std::vector<const std::string*>{&r.name,  &r.program, &r.reference,
                                           &r.ratio, &r.target,  &r.met};
  };
  std::vector<std::size_t> widths(6, 0);
  for (const Row* r : {&header}) {
    for (int i = 0; i < 6; ++i) widths[i] = std::max(widths[i], width(*cells(*r)[i]));
  }
  for (const Row& r : rows) {
    for (int i = 0; i < 6; ++i) widths[i] = std::max(widths[i], width(*cells(r)[i]));
  }
  auto line = [&](const Row& r) {
    const auto c = cells(r);
    for (int i = 0; i < 6; ++i) {
      // Cannot go below zero, because the widths were taken over the header and these same rows.
      const std::string fill(widths[i] - width(*c[i]), ' ');
      // Names and notes read from the left, numbers from the right.
      std::cout << (i == 0 || i >= 4 ? *c[i] + fill : fill + *c[i]) << (i < 5 ? "  " : "\n");
    }
  };
  line(header);
  // Five gaps of two spaces between the six columns.
  std::size_t total = 10;
  for (std::size_t w : widths) total += w;
  std::cout << std::string(total, '-') << "\n";
  for (const Row& r : rows) line(r);
}

}  // namespace orvando::bench
