/*
 * Extracts a caller's credentials from headers or query, and compares secrets. An Authorization
 * value with a usable bearer token wins; otherwise the websocket subprotocol list is searched.
 */
#include "server/http/tokens.hpp"

#include <algorithm>

#include "server/wire/header_text.hpp"

namespace ombrel::server {

std::optional<std::string> bearer_token_of(const Headers& headers) {
  if (auto auth = headers.first("authorization")) {
    constexpr std::string_view kScheme = "Bearer ";
    // The scheme is matched with its exact case and one space. A value that fails here, or leaves
    // an empty token, falls through to the subprotocols.
    if (wire::visible_or_tab(*auth) && auth->size() >= kScheme.size() &&
        auth->substr(0, kScheme.size()) == kScheme) {
      const auto token = wire::trim_blanks(auth->substr(kScheme.size()));
      if (!token.empty()) return std::string(token);
    }
  }
  // The pieces of every readable value, in order, taken as one list.
  bool marked = false;
  std::optional<std::string_view> first_other;
  for (auto value : headers.all("sec-websocket-protocol")) {
    if (!wire::visible_or_tab(value)) continue;
    for (;;) {
      const auto comma = value.find(',');
      const auto piece = wire::trim_blanks(value.substr(0, comma));
      if (piece == kAuthSubprotocol) marked = true;
      else if (!piece.empty() && !first_other) first_other = piece;
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  // The marker may stand before or after the token, even in another field of that name; either one
  // alone gives nothing.
  if (marked && first_other) return std::string(*first_other);
  return std::nullopt;
}

std::optional<std::string> query_uid(const QueryMap& query) {
  auto it = query.find("uid");
  if (it == query.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

bool same_secret(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the full length, so the time taken does not show where the first
  // one lies.
  for (std::size_t i = 0; i < presented.size(); ++i)
    diff |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace ombrel::server
