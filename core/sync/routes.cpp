/*
 * Writes ids into request paths and reads one path segment back into its bytes. The path builder
 * passes each segment through the encoder and adds the slashes itself, so the only bare slashes in
 * a path are its own. Encoder and decoder work byte by byte, and decoding what the encoder wrote
 * gives the id back.
 */
#include "core/sync/routes.hpp"

namespace ombrel {

namespace {

bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '~' || c == '.';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string encode_route_segment(std::string_view segment) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // "." and ".." would be removed or climb a level once the path is normalized.
  const bool dots_only = segment.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    if (is_unreserved(c) && !(dots_only && c == '.')) {
      out += c;
      continue;
    }
    // A plain char may be signed, and a byte such as 0xC3 would then give a negative index into
    // the digits. Unsigned, its halves are 12 and 3, written %C3.
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

std::expected<std::string, std::string> route_path(std::initializer_list<std::string_view> segments) {
  std::string path;
  for (auto segment : segments) {
    if (segment.empty()) return std::unexpected(std::string(kEmptyRouteSegment));
    path += '/';
    path += encode_route_segment(segment);
  }
  return path;
}

std::optional<std::string> decode_route_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    // Both digits must exist: for "%2", i + 2 equals the size, so nothing is read past the end.
    if (i + 2 >= segment.size()) return std::nullopt;
    const int hi = hex_value(segment[i + 1]);
    const int lo = hex_value(segment[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace ombrel
