#include "server/gate.hpp"

#include "core/schema/protocol_level.hpp"
#include "server/http/log.hpp"
#include "server/wire/replies.hpp"

namespace ombrel::server {

boost::asio::awaitable<std::uint32_t> required_protocol_of(const SharedConnection& connection) {
  auto guard = co_await lock_workspace_connection(connection);
  if (!guard) co_return 1;
  auto level = required_protocol_level(**guard);
  if (!level || *level < 0) co_return 1;
  co_return static_cast<std::uint32_t>(*level);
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
  const std::uint32_t level = parse_protocol_header(pv, kGateDefaultLevel);
  const std::uint32_t required = co_await required_protocol_of(connection);
  if (level >= required) co_return std::nullopt;
  log_outdated_client(*state.outdated_clients, workspace_id, client, pv ? std::optional(level) : std::nullopt, required);
  auto reply = outdated_client_json_response(required, kServerProtocolLevel);
  if (reply.status == 200) reply.status = 426;
  co_return reply;
}

}  // namespace ombrel::server
