/*
 * Serves the list of a workspace's accesses, the change of an access's role and its revocation.
 * Each handler passes the management gate, then takes the workspace's connection, then touches the
 * database, and replies at once when a step fails. A change that took effect goes on, in this
 * order, to the file kept beside the database, to note_access_change and to the log.
 */
#include "server/routes/accesses.hpp"

#include "core/access/auth.hpp"
#include "core/query/auth.hpp"
#include "server/http/log.hpp"
#include "server/routes/access_gate.hpp"
#include "server/routes/common.hpp"
#include "server/wire/requests.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

Handler serve_list_accesses(const ServerState& state) {
  // The state is captured by value, so the handler does not depend on the caller's reference once
  // this function has returned.
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    auto admitted = co_await authorize_access_management(state, workspace_id, in);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto conn = co_await lock_workspace_connection(std::get<Admitted>(admitted).first);
    if (!conn) co_return Response::empty(503);
    auto grants = list_access_tokens(**conn);
    if (!grants) {
      server_log(LogStream::Err, {"liste des accès sur ", outside(workspace_id),
                                  " échouée : ", outside(grants.error().display())});
      co_return Response::empty(500);
    }
    co_return json_reply(*grants);
  };
}

Handler serve_change_access_role(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    const std::string& access_id = in.params[1];
    auto body = wire::read_request_body<wire::AccessRoleRequest>(in.request.headers.first("content-type"),
                                                                 in.request.body);
    // The body is read before the gate, so a malformed one gets the reader's own status even when
    // the request has no token.
    if (!body) co_return Response::text(body.error().status(), body.error().text);
    auto admitted = co_await authorize_access_management(state, workspace_id, in);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    const auto role = member_role_from_name(body->role);
    if (!role) co_return invalid_role_response(body->role);
    auto conn = co_await lock_workspace_connection(std::get<Admitted>(admitted).first);
    if (!conn) co_return Response::empty(503);
    auto changed = set_access_token_role(**conn, access_id, *role);
    if (!changed) co_return core_error_response("changement de rôle", workspace_id, changed.error());
    // An error is a broken rule (400) or a failure (500); false means that no access was changed,
    // as for an unknown or already revoked id.
    if (!*changed) co_return Response::empty(404);
    // conn is still held here, as an append to the revocations file requires. Coming after the
    // checks above, the line is written only for a change that was made.
    keep_role_change(state, workspace_id, access_id, *role);
    note_access_change(state);
    server_log(LogStream::Out,
               {"rôle changé : ", outside(workspace_id), " (→ ", member_role_name(*role), ")"});
    co_return Response::empty(204);
  };
}

Handler serve_revoke_access(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    const std::string& access_id = in.params[1];
    auto admitted = co_await authorize_access_management(state, workspace_id, in);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto conn = co_await lock_workspace_connection(std::get<Admitted>(admitted).first);
    if (!conn) co_return Response::empty(503);
    auto revoked = revoke_access_token(**conn, access_id, static_cast<std::int64_t>(unix_time_secs()));
    if (!revoked) co_return core_error_response("révocation d'accès", workspace_id, revoked.error());
    if (!*revoked) co_return Response::empty(404);
    // Kept only after a revocation that took effect, and while conn is held; written earlier, the
    // file could list an access that is still meant to live, and the next opening would revoke it.
    keep_revocation(state, workspace_id, Revoked::Access, access_id);
    note_access_change(state);
    server_log(LogStream::Out, {"accès révoqué : ", outside(workspace_id)});
    co_return Response::empty(204);
  };
}

}  // namespace ombrel::server
