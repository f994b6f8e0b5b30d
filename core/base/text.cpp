/*
 * Reads UTF-8 by code point to trim or find white space, lower-cases through ICU, and parses
 * strict decimal integers. Trimming and searching share one decoder, which counts a malformed byte
 * as one character that is not a space, so the scans keep moving and stay inside the text. Name
 * keys are trimmed first and then lower-cased.
 */
#include "core/base/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>

namespace ombrel {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the code point starting at `i`; its length in `len` (1 for a byte
// that does not start a well-formed sequence, which is then no white space).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x80) return c;
  std::size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  // Keeps the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // For C2 A0, 0x02 shifted by 6 plus 0x20 gives 0xA0, the no-break space.
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (cc & 0x3F);
  }
  len = n;
  return cp;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    std::size_t len = 0;
    const std::uint32_t cp = decode_at(text, start, len);
    // The sequence must end exactly at end; with a stray continuation byte it falls short, and
    // trimming stops there.
    if (start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lower_case_unicode(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string name_key(std::string_view name) { return lower_case_unicode(trim_unicode_space(name)); }

std::pair<std::size_t, std::size_t> find_unicode_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    if (is_white_space(decode_at(text, i, len))) return {i, len};
    i += len;
  }
  return {std::string_view::npos, 0};
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  // The plus is removed by hand, so "+-5" must be refused below: from_chars would read the rest as
  // -5.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // from_chars takes a leading '-' but never '+', and no white space.
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value out of range sets ec; trailing characters, as in "12x", leave end short.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace ombrel
