/*
 * Goes byte by byte and stops before the first piece that would not fit.
 */
#include "host/quoted.h"

namespace host {

std::string quoted(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    bool plain = c >= 0x20 && c < 0x7f;
    // Neither quote nor the dots count, so the result can reach 205 characters.
    if (out.size() - 1 + (plain ? 1 : 4) > kQuotedLength) {
      out += "...";
      break;
    }
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "'";
}

}  // namespace host
