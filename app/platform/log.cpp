/*
 * Builds log lines from trusted text and outside values, and writes them to standard error. Each
 * piece is either copied or passed through the escaper, then one line end is added, so an escaped
 * value adds no line break of its own.
 */
#include "app/platform/log.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "json/utf8.hpp"

namespace ombrel::app::platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Writes exactly four digits, enough up to U+FFFF; 0x2028 gives 2, 0, 2, 8. The caller passes
// nothing above U+2029.
void append_code_point_escape(std::string& out, char32_t cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

// The limit counts bytes read, not written: 300 line feeds come out as 600 characters, uncut.
std::string escape_log_value(std::string_view value) {
  const bool cut = value.size() > kLogValueLimit;
  std::string out;
  out.reserve(std::min(value.size(), kLogValueLimit) + 8);
  std::size_t i = 0;
  const std::size_t end = cut ? kLogValueLimit : value.size();
  while (i < end) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x80) {
      switch (b) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Escaped too, so that a typed backslash and n stays distinct from a real line feed.
        case '\\': out += "\\\\"; break;
        default:
          if (b < 0x20 || b == 0x7F) append_byte_escape(out, b);
          else out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // Measured on the whole value, not up to the cut, so a split letter is seen as valid and
    // dropped instead of escaped byte by byte.
    const std::size_t n = json::utf8_sequence_length(value, i);
    // A sequence that the cut would split is left out whole.
    if (n != 0 && i + n > end) break;
    if (n == 0) {
      append_byte_escape(out, b);
      ++i;
      continue;
    }
    const char32_t cp = json::utf8_decode(value, i, n);
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
      append_code_point_escape(out, cp);
    else
      out.append(value.substr(i, n));
    i += n;
  }
  if (cut) out += "…";
  return out;
}

std::string format_log_line(std::string_view prefix, std::initializer_list<LogPiece> pieces) {
  std::string line(prefix);
  for (const auto& piece : pieces) {
    if (piece.from_outside)
      line += escape_log_value(piece.text);
    else
      line.append(piece.text);
  }
  line += '\n';
  return line;
}

void write_log_line(std::string_view prefix, std::initializer_list<LogPiece> pieces) {
  const std::string line = format_log_line(prefix, pieces);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ombrel::app::platform
