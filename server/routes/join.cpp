/*
 * Exchanges an invitation secret for a token. serve_join reads the body and adds the protocol
 * header to whatever join answers; join opens the workspace, checks the client and the fields, and
 * redeems the secret under the connection lock. The lock is released before the outcome is
 * examined, so counting a refused attempt and writing the reply do not hold up the workspace.
 */
#include "server/routes/join.hpp"

#include "core/access/auth.hpp"
#include "core/access/presence.hpp"
#include "core/base/text.hpp"
#include "server/gate.hpp"
#include "server/http/log.hpp"
#include "server/routes/common.hpp"
#include "server/wire/requests.hpp"
#include "server/workspaces.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

namespace {

// The parameters are references kept across suspensions, so the caller must await this at once, as
// serve_join does, with its body still alive.
asio::awaitable<Response> join(const ServerState& state, RouteInputs& in, const wire::JoinRequest& body) {
  const std::string& workspace_id = in.params[0];
  const Endpoint& client = in.request.peer;
  auto opened = co_await server_open_workspace(state, workspace_id);
  if (!opened) {
    server_log(LogStream::Err, {"invitation refusée : ", outside(opened.error())});
    co_return Response::empty(404);
  }
  if (auto outdated = co_await check_client_protocol(state, *opened, in.query, workspace_id, client))
    co_return std::move(*outdated);
  const std::string_view profile_id = trim_unicode_space(body.profile_id);
  // Trimmed first, then shortened: a name of 70 characters is kept as its first 64. Both views
  // point into body.
  const std::string_view name = cut_to_characters(trim_unicode_space(body.display_name), kJoinNameCharacters);
  // Unlike the name, an overlong profile id or secret is refused, because a shortened one would be
  // a different value. A profile id of 64 bytes passes and one of 65 gives 400; an empty name is
  // let through.
  if (profile_id.empty() || profile_id.size() > kJoinProfileBytes || body.secret.empty() ||
      body.secret.size() > kJoinSecretBytes)
    co_return Response::empty(400);
  // Declared outside the block so that the result outlives the lock. It ends as an error, as no
  // value for a refused secret, or as the redeemed invitation.
  Result<std::optional<RedeemedInvitation>> redeemed = std::nullopt;
  {
    auto conn = co_await lock_workspace_connection(*opened);
    if (!conn) co_return Response::empty(503);
    redeemed =
        redeem_invitation(**conn, body.secret, profile_id, name, static_cast<std::int64_t>(unix_time_secs()));
  }
  if (!redeemed) {
    server_log(LogStream::Err, {"échange d'invitation sur ", outside(workspace_id),
                                " échouée : ", outside(redeemed.error().display())});
    co_return Response::empty(500);
  }
  if (!*redeemed) {
    // Only a refused secret is counted, not a database failure. The count is taken before the
    // reply is chosen, so the attempt that exceeds the limit is itself answered 429.
    const auto refusal = note_refused_attempt(state.admission(), client.address(), "invitation invalide");
    if (refusal.kind == RefusalKind::Kind::TooManyAttempts) co_return too_many_attempts_response();
    server_log(LogStream::Err,
               {"invitation refusée sur ", outside(workspace_id), " (", endpoint_text(client), ")"});
    co_return Response::text(403, std::string(kJoinRefusedText));
  }
  const std::string role(member_role_name((*redeemed)->role));
  server_log(LogStream::Out, {"invitation utilisée : ", outside(workspace_id), " ← ", endpoint_text(client),
                              " (rôle ", role, ")"});
  // The token is moved into the reply and never logged; role is a separate string, used by both.
  co_return json_reply(wire::JoinResponse{std::move((*redeemed)->token), role});
}

}  // namespace

Handler serve_join(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    auto body =
        wire::read_request_body<wire::JoinRequest>(in.request.headers.first("content-type"), in.request.body);
    if (!body) co_return Response::text(body.error().status(), body.error().text);
    co_return with_protocol_header(co_await join(state, in, *body));
  };
}

}  // namespace ombrel::server
