/*
 * Builds the module's log lines, with outside text made printable on a single line.
 */
#include "core/pm/log_line.hpp"

#include <cstdio>

namespace ombrel {

std::string escape_for_log(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned so that UTF-8 bytes from 0x80 up are not negative and mistaken for control bytes; a
    // newline becomes `\x0a`.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

void log_pm_line(std::string_view line) {
  std::string whole = "[ombrel] ";
  whole += line;
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace ombrel
