/*
 * Lists, creates, reads and deletes versions over a workspace's connection. Each handler
 * authorizes the caller, takes the connection lock, makes one core call and turns its result into
 * a status, with a JSON body where there is something to show. Creation parses its body first and
 * then splits in two: a version made anew, or one sent again with its own id and content. Viewers
 * can't create, and deletion is kept to three roles.
 */
#include "server/routes/versions.hpp"

#include "core/history/versions.hpp"
#include "server/http/log.hpp"
#include "server/server.hpp"
#include "server/wire/body.hpp"
#include "server/wire/replies.hpp"
#include "server/wire/requests.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

namespace {

template <class T>
Response json_reply(const T& value) {
  // Writing the value can fail too; the caller then gets the writer's error text under the status
  // of ReplyFailure instead of a 200.
  auto written = wire::write_reply(value);
  if (!written) {
    Response r = Response::text(wire::ReplyFailure::status, written.error().text);
    return r;
  }
  return Response::json(200, std::move(*written));
}

// Takes the version by value so that its members can be moved out. The initializer is positional:
// its order must follow the fields of wire::Version, and swapping two of the same type would still
// compile.
wire::Version wire_version(Version v) {
  return wire::Version{std::move(v.id),     std::move(v.target_id),    std::move(v.kind),
                       std::move(v.label),  std::move(v.title),        std::move(v.contributors),
                       v.created_at,        std::move(v.created_by),   std::move(v.data),
                       std::move(v.properties_snapshot)};
}

using Admitted = std::pair<SharedConnection, ResolvedAccess>;

}  // namespace

Handler serve_list_versions(const ServerState& state) {
  // The closure keeps its own copy of state, but the coroutine reaches that copy, and the inputs,
  // by reference: both must outlive a suspended call.
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    auto admitted = co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto& [db, access] = std::get<Admitted>(admitted);
    const std::string& target_id = in.params[1];
    // Declared after admitted, conn is destroyed before it, so the lock is let go while the shared
    // connection is still held. It lasts until the handler returns, which includes writing the
    // reply.
    auto conn = co_await lock_workspace_connection(db);
    if (!conn) co_return Response::empty(500);
    auto listed = versions_list_for_target(**conn, target_id);
    if (!listed) {
      server_log(LogStream::Err,
                 {"liste des versions de ", outside(target_id), " échouée : ", listed.error().display()});
      co_return Response::empty(500);
    }
    co_return json_reply(*listed);
  };
}

Handler serve_create_version(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    // The body is read before admission: a malformed one is the framework's refusal.
    auto body = wire::read_request_body<wire::CreateVersionRequest>(in.request.headers.first("content-type"),
                                                                     in.request.body);
    if (!body) co_return Response::text(body.error().status(), body.error().text);
    auto admitted = co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto& [db, access] = std::get<Admitted>(admitted);
    // The role is checked before the kind, so a viewer who sends an unknown kind gets 403, not
    // 400. Both checks come before the lock, so a request refused here never waits for the
    // connection.
    if (access.role == AccessRole::Viewer) co_return Response::empty(403);
    if (body->kind != "milestone" && body->kind != "restore") co_return Response::empty(400);
    const std::string& workspace_id = in.params[0];
    const std::string& target_id = in.params[1];
    std::vector<std::string> contributors;
    // For a caller admitted without a profile the list stays empty, and the create call below gets
    // no profile id either.
    if (access.profile_id) contributors.push_back(*access.profile_id);
    auto conn = co_await lock_workspace_connection(db);
    if (!conn) co_return Response::empty(500);
    if (body->again) {
      // Its maker's copy sends it again after a put-back: made once under
      // its id, never again once deleted.
      auto& again = *body->again;
      // The id, title, contributors, creation time and snapshots come from the body, while the
      // target is the one in the path and the creator is the admitted caller. The contributors
      // list built above plays no part on this branch.
      auto made = versions_create_again(
          **conn, Version{std::move(again.id), target_id, body->kind, body->label, std::move(again.title),
                          std::move(again.contributors), again.created_at, access.profile_id,
                          std::move(again.data), std::move(again.properties_snapshot)});
      if (!made) {
        server_log(LogStream::Err,
                   {"version renvoyée sur ", outside(target_id), " refusée : ", made.error().display()});
        // Only its target's absence refuses it for good: the copy then forgets it.
        co_return Response::empty(made.error().kind() == CoreError::Kind::Rule ? 422 : 500);
      }
      // Success with no version inside is the deleted case; it isn't an error, so it has its own
      // status and isn't logged.
      if (!*made) co_return Response::empty(410);
      co_return json_reply(**made);
    }
    // Any error from this call gives 422, whatever its kind, whereas the branch above keeps 422
    // for Rule errors.
    auto made = versions_create_named(**conn, target_id, body->kind, body->label, access.profile_id, contributors);
    if (!made) {
      server_log(LogStream::Err,
                 {"création de version sur ", outside(target_id), " échouée : ", made.error().display()});
      co_return Response::empty(422);
    }
    server_log(LogStream::Out, {"version ", outside(made->id), " créée : ", outside(workspace_id), "/",
                                outside(target_id), " (", outside(made->kind), ")"});
    co_return json_reply(*made);
  };
}

Handler serve_read_version(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    auto admitted = co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto& [db, access] = std::get<Admitted>(admitted);
    const std::string& version_id = in.params[1];
    auto conn = co_await lock_workspace_connection(db);
    if (!conn) co_return Response::empty(500);
    auto read = versions_get(**conn, version_id);
    if (!read) {
      server_log(LogStream::Err,
                 {"lecture de la version ", outside(version_id), " échouée : ", read.error().display()});
      co_return Response::empty(500);
    }
    if (!*read) co_return Response::empty(404);
    // The row is moved into its wire form, so read must not be used after this.
    co_return json_reply(wire_version(std::move(**read)));
  };
}

Handler serve_delete_version(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    auto admitted = co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
    if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
    auto& [db, access] = std::get<Admitted>(admitted);
    // The roles let in are named and the rest refused, so a role added later can't delete until it
    // is listed here.
    if (access.role != AccessRole::Owner && access.role != AccessRole::Admin && access.role != AccessRole::Host)
      co_return Response::empty(403);
    const std::string& workspace_id = in.params[0];
    const std::string& version_id = in.params[1];
    auto conn = co_await lock_workspace_connection(db);
    if (!conn) co_return Response::empty(500);
    auto deleted = versions_delete_for_good(**conn, version_id);
    if (!deleted) {
      server_log(LogStream::Err,
                 {"suppression de la version ", outside(version_id), " échouée : ", deleted.error().display()});
      co_return Response::empty(500);
    }
    // False without an error means no version was deleted: the answer is 404, and the success line
    // below isn't logged.
    if (!*deleted) co_return Response::empty(404);
    server_log(LogStream::Out, {"version ", outside(version_id), " supprimée (", outside(workspace_id), ")"});
    co_return Response::empty(204);
  };
}

}  // namespace ombrel::server
