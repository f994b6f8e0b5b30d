/*
 * Admits or refuses callers of the access-management routes, and turns the outcomes of those
 * routes into replies and log lines. The gate first awaits authorize_request, passes its refusal
 * on as it is, and only then looks at the resolved role; an admitted caller gets back the
 * connection and the access that the route handler goes on to use. The two keep_ functions follow
 * a database change and only log when the line beside the database could not be written.
 */
#include "server/routes/access_gate.hpp"

#include "server/http/log.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

asio::awaitable<std::variant<Admitted, Response>> authorize_access_management(const ServerState& state,
                                                                              const std::string& workspace_id,
                                                                              const RouteInputs& in) {
  auto admitted =
      co_await authorize_request(state, workspace_id, in.request.headers, in.query, in.request.peer);
  if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
  auto& pair = std::get<Admitted>(admitted);
  const AccessRole role = pair.second.role;
  // Roles are refused by name, so a role added to AccessRole passes this gate until it is listed
  // here.
  if (role == AccessRole::Editor || role == AccessRole::Viewer) {
    server_log(LogStream::Err, {"gestion des accès refusée sur ", outside(workspace_id), " (",
                                endpoint_text(in.request.peer), ") : rôle ", role_log_name(role)});
    co_return Response::empty(403);
  }
  // pair is a reference into admitted, so without the move its connection handle and access would
  // be copied.
  co_return std::move(pair);
}

Response core_error_response(std::string_view label, std::string_view workspace_id, const CoreError& error) {
  if (error.kind() == CoreError::Kind::Rule) return Response::text(400, error.display());
  server_log(LogStream::Err,
             {label, " sur ", outside(workspace_id), " échouée : ", outside(error.display())});
  return Response::empty(500);
}

Response invalid_role_response(std::string_view text) {
  return Response::text(400, "rôle invalide : " + std::string(text));
}

void keep_revocation(const ServerState& state, std::string_view workspace_id, Revoked kind, std::string_view id) {
  if (auto kept = record_revocation(*state.data_dir, workspace_id, kind, id); !kept)
    server_log(LogStream::Err, {"révocation sur ", outside(workspace_id), " non gardée hors de la base : ",
                                outside(kept.error().display())});
}

void keep_role_change(const ServerState& state, std::string_view workspace_id, std::string_view access_id,
                      MemberRole role) {
  if (auto kept = record_role_change(*state.data_dir, workspace_id, access_id, member_role_name(role)); !kept)
    server_log(LogStream::Err, {"changement de rôle sur ", outside(workspace_id), " non gardé hors de la base : ",
                                outside(kept.error().display())});
}

}  // namespace ombrel::server
