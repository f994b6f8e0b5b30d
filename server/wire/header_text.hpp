// The small tests and cuts of header field values that the wire readers and
// the HTTP layers share.
//
// Thread safety: pure functions.
#pragma once

#include <algorithm>
#include <string_view>

namespace ombrel::wire {

// Only visible ASCII and horizontal tabs: a value with anything else (a
// control byte, a byte above 0x7E) is not taken at all.
inline bool visible_or_tab(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7E) || b == '\t';
  });
}

// Without the spaces and tabs around it.
inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace ombrel::wire
