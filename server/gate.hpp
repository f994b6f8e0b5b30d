// The protocol level gate of the metadata-sync routes: a client announcing
// (query `pv`, 4 when absent or unreadable) a level below the one its
// workspace requires is refused with 426 and {"required":R,"server":12}; when
// that level cannot be read, every client is refused with 503. The refusal
// line is written at most once a minute per workspace and client IP.
//
// Thread safety: any task; the connection's lock is held only for the read
// of the required level.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/state.hpp"

namespace ombrel::server {

inline constexpr std::uint32_t kGateDefaultLevel = 4;

// The reason, when the level cannot be read: then no client is admitted,
// since one too old for what the workspace holds would damage it.
boost::asio::awaitable<std::expected<std::uint32_t, std::string>> required_protocol_of(
    const SharedConnection& connection);

// The refusal line of a client turned away because the level could not be read.
void log_unreadable_level(std::string_view workspace_id, const Endpoint& client, std::string_view reason);

// `client_level` is absent when the client announced none.
void log_outdated_client(OutdatedClientLog& throttle, std::string_view workspace_id, const Endpoint& client,
                         std::optional<std::uint32_t> client_level, std::uint32_t required);

Response outdated_client_json_response(std::uint32_t required, std::uint32_t server_level);

// None when the client may go on, else the 426.
boost::asio::awaitable<std::optional<Response>> check_client_protocol(const ServerState& state,
                                                                      const SharedConnection& connection,
                                                                      const QueryMap& query,
                                                                      std::string_view workspace_id,
                                                                      const Endpoint& client);

}  // namespace ombrel::server
