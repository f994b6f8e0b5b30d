/*
 * Checks and decodes UTF-8 by lead byte: `utf8_sequence_length` holds the rules, `is_valid_utf8`
 * steps through a text with it, and `utf8_decode` relies on a length it has already confirmed.
 */
#include "json/utf8.hpp"

namespace ombrel::json {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  // Reads past the end give 0, which is no continuation byte, so truncated sequences fail without
  // separate bounds checks.
  auto byte = [&](std::size_t k) -> unsigned {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
  };
  auto cont = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
  const unsigned b = byte(0);
  // A real NUL has length 1; the 0 that stands for the end has length 0.
  if (b < 0x80) return at < text.size() ? 1 : 0;
  if (b >= 0xC2 && b <= 0xDF) return cont(byte(1)) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned c = byte(1);
    // E0 needs A0.. (no overlong), ED at most 9F (no surrogate).
    bool ok = b == 0xE0 ? (c >= 0xA0 && c <= 0xBF) : b == 0xED ? (c >= 0x80 && c <= 0x9F) : cont(c);
    return ok && cont(byte(2)) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned c = byte(1);
    // F0 needs 90.. (no overlong), F4 at most 8F (no more than U+10FFFF).
    bool ok = b == 0xF0 ? (c >= 0x90 && c <= 0xBF) : b == 0xF4 ? (c >= 0x80 && c <= 0x8F) : cont(c);
    return ok && cont(byte(2)) && cont(byte(3)) ? 4 : 0;
  }
  return 0;
}

char32_t utf8_decode(std::string_view text, std::size_t at, std::size_t length) {
  auto b = static_cast<unsigned char>(text[at]);
  if (length == 1) return b;
  // Keeps the lead byte's payload bits: mask 1F, 0F or 07 for lengths 2, 3, 4. C3 A9 gives 3, then
  // 3 * 64 + 29 hex = E9.
  char32_t cp = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace ombrel::json
