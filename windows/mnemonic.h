#pragma once

#include <string>
#include <string_view>

namespace orvando {

// Turns a caption in its stored form ("&" before the mnemonic letter, "&&" for a literal
// ampersand) into the toolkit's form ("_" before the letter, "__" for a literal "_").
inline std::string ToMnemonic(std::string_view caption) {
  std::string out;
  out.reserve(caption.size() + 2);
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orvando
