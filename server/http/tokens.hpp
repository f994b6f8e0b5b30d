// The bearer token a request presents, the `uid` of the host's own client,
// and the comparison of secrets.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/http/message.hpp"
#include "server/http/router.hpp"

namespace ombrel::server {

inline constexpr std::string_view kAuthSubprotocol = "ombrel-auth";

// From `authorization: Bearer <token>` (visible ASCII or tabs, the scheme in
// this case with one space, a non-blank remainder, trimmed); else from the
// websocket subprotocol list holding "ombrel-auth": its first other piece.
std::optional<std::string> bearer_token_of(const Headers& headers);

// The `uid` query value when present and not empty.
std::optional<std::string> query_uid(const QueryMap& query);

// Equal length first; then every byte pair is combined before the verdict,
// so the time does not tell where two secrets of one length differ.
bool same_secret(std::string_view presented, std::string_view expected);

}  // namespace ombrel::server
