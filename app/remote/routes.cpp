/*
 * Encodes text for URLs one byte at a time and joins ids into workspace routes; the first id
 * refused ends the call with an error instead of a URL.
 */
#include "app/remote/routes.hpp"

namespace ombrel::app::remote {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void append_escape(std::string& out, unsigned char c) {
  out += '%';
  // High four bits first: '/' is 0x2F, so it becomes %2F.
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string percent_encode_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      append_escape(out, c);
  }
  return out;
}

// Unlike a path segment, '*' stays, '~' is escaped and a space becomes '+': "a b~" gives "a+b%7E".
std::string form_encode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      append_escape(out, c);
  }
  return out;
}

std::expected<void, std::string> check_route_id(std::string_view id) {
  // Only a whole id of dots is refused: "a/.." passes, as its slash is escaped and it stays one
  // segment, "a%2F..".
  if (id.empty() || id == "." || id == "..")
    return std::unexpected("identifiant invalide pour une adresse du serveur : « " + std::string(id) + " »");
  return {};
}

std::expected<std::string, std::string> workspace_route(std::string_view base, std::string_view workspace_id,
                                                        std::initializer_list<std::string_view> rest) {
  if (auto ok = check_route_id(workspace_id); !ok) return std::unexpected(ok.error());
  // The base must not end in '/', or the route would start with two.
  std::string url(base);
  url += "/workspace/";
  url += percent_encode_segment(workspace_id);
  for (std::string_view piece : rest) {
    if (auto ok = check_route_id(piece); !ok) return std::unexpected(ok.error());
    url += '/';
    url += percent_encode_segment(piece);
  }
  return url;
}

}  // namespace ombrel::app::remote
