/*
 * Compares the level a client announces with the one its workspace requires, and yields either
 * nothing or a finished refusal. The lock guard lives inside the coroutine that reads the required
 * level, so logging and building the reply come after it is gone. A level that cannot be read ends
 * in a 503 before any comparison is made.
 */
#include "server/gate.hpp"

#include "core/schema/protocol_level.hpp"
#include "server/http/log.hpp"
#include "server/wire/replies.hpp"

namespace ombrel::server {

boost::asio::awaitable<std::expected<std::uint32_t, std::string>> required_protocol_of(
    const SharedConnection& connection) {
  auto guard = co_await lock_workspace_connection(connection);
  if (!guard) co_return std::unexpected(std::string("connexion du workspace indisponible"));
  // The first star opens the optional, the second reaches the connection behind the guard.
  auto level = required_protocol_level(**guard);
  if (!level) co_return std::unexpected(level.error().display());
  // Cast unchecked, -1 would become 4294967295 and clients would be told they are outdated; as an
  // error it leads to the 503 instead.
  if (*level < 0) co_return std::unexpected("niveau enregistré négatif : " + std::to_string(*level));
  co_return static_cast<std::uint32_t>(*level);
}

void log_unreadable_level(std::string_view workspace_id, const Endpoint& client, std::string_view reason) {
  server_log(LogStream::Err, {"niveau de protocole requis illisible sur ", outside(workspace_id), " (",
                              endpoint_text(client), "), client refusé : ", outside(reason)});
}

void log_outdated_client(OutdatedClientLog& throttle, std::string_view workspace_id, const Endpoint& client,
                         std::optional<std::uint32_t> client_level, std::uint32_t required) {
  const std::string key = std::string(workspace_id) + "/" + client.address().to_string();
  if (!throttle.allow(key, OutdatedClientLog::Clock::now())) return;
  server_log(LogStream::Err, {"client trop ancien refusé sur ", outside(workspace_id), " (", endpoint_text(client),
                              ") : ", client_level ? "pv=" + std::to_string(*client_level) : std::string("pv absent"),
                              ", requis ", std::to_string(required)});
}

Response outdated_client_json_response(std::uint32_t required, std::uint32_t server_level) {
  auto body = wire::write_reply(wire::OutdatedClient{required, server_level});
  if (!body) return Response::text(body.error().status, body.error().text);
  return Response::json(200, std::move(*body));
}

boost::asio::awaitable<std::optional<Response>> check_client_protocol(const ServerState& state,
                                                                      const SharedConnection& connection,
                                                                      const QueryMap& query,
                                                                      std::string_view workspace_id,
                                                                      const Endpoint& client) {
  std::optional<std::string_view> pv;
  if (auto it = query.find("pv"); it != query.end()) pv = it->second;
  // An absent `pv` counts as 4, which passes a workspace requiring 4 and fails one requiring 5.
  const std::uint32_t level = parse_protocol_header(pv, kGateDefaultLevel);
  const auto readable = co_await required_protocol_of(connection);
  if (!readable) {
    log_unreadable_level(workspace_id, client, readable.error());
    co_return Response::empty(503);
  }
  const std::uint32_t required = *readable;
  if (level >= required) co_return std::nullopt;
  // Absence is judged on `pv` itself, not on the level: an unreadable value is logged as "pv=4", a
  // missing one as "pv absent".
  log_outdated_client(*state.outdated_clients, workspace_id, client, pv ? std::optional(level) : std::nullopt, required);
  auto reply = outdated_client_json_response(required, kServerProtocolLevel);
  // The builder answers 200 once the body is written; another status comes from a failed write and
  // is kept.
  if (reply.status == 200) reply.status = 426;
  co_return reply;
}

}  // namespace ombrel::server
