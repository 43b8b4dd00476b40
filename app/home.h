#pragma once

#include <string_view>

namespace orvando {

// The main window's page, under the site root: the one the program shows first.
inline constexpr std::string_view kHomePath = "/forex/Plimsa/index.html";

}  // namespace orvando
