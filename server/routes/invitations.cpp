/*
 * Lists, creates and revokes the invitations of a workspace. Each handler asks
 * authorize_access_management first for either a ready refusal or the connection with the caller's
 * access, then locks that connection for a single core call. Creation does more before locking: it
 * reads the body ahead of the admission and settles the role, the label and the expiry, so an
 * unusable request never waits for the database.
 */
#include "server/routes/invitations.hpp"

#include "core/access/auth.hpp"
#include "core/access/presence.hpp"
#include "core/base/text.hpp"
#include "core/query/auth.hpp"
#include "server/http/log.hpp"
#include "server/routes/access_gate.hpp"
#include "server/routes/common.hpp"
#include "server/wire/requests.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

Handler serve_list_invitations(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    auto admitted = co_await authorize_access_management(state, workspace_id, in);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto conn = co_await lock_workspace_connection(std::get<Admitted>(admitted).first);
    if (!conn) co_return Response::empty(503);
    auto invitations = list_invitations(**conn);
    if (!invitations) {
      server_log(LogStream::Err, {"liste des invitations sur ", outside(workspace_id),
                                  " échouée : ", outside(invitations.error().display())});
      co_return Response::empty(500);
    }
    co_return json_reply(*invitations);
  };
}

Handler serve_create_invitation(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    auto body = wire::read_request_body<wire::InvitationCreateRequest>(
        in.request.headers.first("content-type"), in.request.body);
    // A body that cannot be read is answered with its own status before the caller's rights are
    // examined.
    if (!body) co_return Response::text(body.error().status(), body.error().text);
    auto admitted = co_await authorize_access_management(state, workspace_id, in);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    // The role arrives as text and goes no further unless it names a known member role.
    const auto role = member_role_from_name(body->role);
    if (!role) co_return invalid_role_response(body->role);
    // Trimmed before it is cut, so outer spaces do not use up the allowance: three spaces and 120
    // letters keep all 120 letters, where cutting first would keep 117. The string is a copy that
    // no longer points into the body.
    const std::string label(cut_to_characters(trim_unicode_space(body->label), kInvitationLabelCharacters));
    // A label made only of spaces is empty once trimmed and ends here too.
    if (label.empty()) co_return Response::text(400, "Donne un nom à cette invitation.");
    // One clock reading serves both the expiry and the creation call, so the two cannot disagree
    // by a second.
    const auto now = static_cast<std::int64_t>(unix_time_secs());
    const auto& access = std::get<Admitted>(admitted).second;
    // The fields are set by position, so their order must follow NewInvitation. An access without
    // a profile passes an empty string in its place.
    const NewInvitation invitation{invitation_expires_at(now, body->lifetime_seconds), body->max_uses, label,
                                   access.profile_id.value_or(std::string()), *role};
    auto conn = co_await lock_workspace_connection(std::get<Admitted>(admitted).first);
    if (!conn) co_return Response::empty(503);
    auto created = create_invitation(**conn, invitation, now);
    if (!created) co_return core_error_response("création d'invitation", workspace_id, created.error());
    // Logs the label and the role only; the secret held in created goes into the reply and must
    // stay out of the log.
    server_log(LogStream::Out, {"invitation créée : ", outside(workspace_id), " (",
                                outside(created->invitation.label), ", rôle ", member_role_name(*role), ")"});
    auto reply = json_reply(*created);
    // json_reply answers 200 or the writer's error. Only the success becomes 201, so an error
    // keeps its status, although the invitation is stored by then.
    if (reply.status == 200) reply.status = 201;
    co_return reply;
  };
}

Handler serve_revoke_invitation(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    auto admitted = co_await authorize_access_management(state, workspace_id, in);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto conn = co_await lock_workspace_connection(std::get<Admitted>(admitted).first);
    if (!conn) co_return Response::empty(503);
    // Three outcomes: an error is a 500, a false value means nothing was revoked and gives 404,
    // and a true one goes on to be recorded.
    auto revoked = revoke_invitation(**conn, in.params[1], static_cast<std::int64_t>(unix_time_secs()));
    if (!revoked) {
      server_log(LogStream::Err, {"révocation d'invitation sur ", outside(workspace_id),
                                  " échouée : ", outside(revoked.error().display())});
      co_return Response::empty(500);
    }
    if (!*revoked) co_return Response::empty(404);
    // Reached only after the database accepted the revocation, so a failed or unknown one is never
    // kept.
    keep_revocation(state, workspace_id, Revoked::Invitation, in.params[1]);
    server_log(LogStream::Out, {"invitation révoquée : ", outside(workspace_id)});
    co_return Response::empty(204);
  };
}

}  // namespace ombrel::server
