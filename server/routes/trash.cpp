#include "server/routes/trash.hpp"

#include "core/history/trash.hpp"
#include "server/http/log.hpp"
#include "server/routes/common.hpp"
#include "server/server.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

Handler serve_read_trash_entry(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& trash_id = in.params[1];
    auto admitted =
        co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto& [connection, access] = std::get<0>(admitted);
    auto conn = co_await lock_workspace_connection(connection);
    if (!conn) co_return Response::empty(503);
    auto entry = get_trash_entry(**conn, trash_id);
    if (!entry) {
      server_log(LogStream::Err, {"lecture de la corbeille ", outside(trash_id),
                                  " échouée : ", outside(entry.error().display())});
      co_return Response::empty(500);
    }
    if (!*entry) co_return Response::empty(404);
    co_return json_reply(**entry);
  };
}

}  // namespace ombrel::server
