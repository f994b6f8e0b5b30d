/*
 * Answers reads of stored trash rows, one by its id or several by a list, and hands them back as
 * JSON. Both handlers take the same path: authorize the request, lock the workspace's connection,
 * run the query, write the result. A step that fails ends the request there with its own status,
 * and a failed query is logged before its 500 goes out.
 */
#include "server/routes/trash.hpp"

#include "core/history/trash.hpp"
#include "core/sync/body_limits.hpp"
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
    // The outer value tells whether the query ran, the inner one whether a row was found, so an id
    // without a row is 404 and not 500.
    if (!*entry) co_return Response::empty(404);
    co_return json_reply(**entry);
  };
}

namespace {

// The ids of `ids=a,b,…`, or nothing when one is empty or there are too many.
std::optional<std::vector<std::string>> asked_trash_ids(const QueryMap& query) {
  auto it = query.find("ids");
  if (it == query.end()) return std::nullopt;
  std::vector<std::string> ids;
  std::string_view rest = it->second;
  while (true) {
    const auto comma = rest.find(',');
    const auto id = rest.substr(0, comma);
    // The count is tested before the id is added, so exactly kTrashEntriesPerRequest ids pass and
    // one more is refused. With "a,,b" the second pass finds an empty id, and with "a," nothing is
    // left after the comma: both give nothing. Repeated ids are kept, and each one counts.
    if (id.empty() || ids.size() == kTrashEntriesPerRequest) return std::nullopt;
    ids.emplace_back(id);
    if (comma == std::string_view::npos) return ids;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

Handler serve_read_trash_entries(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    auto admitted =
        co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto ids = asked_trash_ids(in.query);
    if (!ids) co_return Response::empty(400);
    auto& [connection, access] = std::get<0>(admitted);
    auto conn = co_await lock_workspace_connection(connection);
    if (!conn) co_return Response::empty(503);
    auto entries = get_trash_entries(**conn, *ids);
    if (!entries) {
      server_log(LogStream::Err, {"lecture de ", std::to_string(ids->size()),
                                  " entrées de la corbeille échouée : ", outside(entries.error().display())});
      co_return Response::empty(500);
    }
    co_return json_reply(*entries);
  };
}

}  // namespace ombrel::server
