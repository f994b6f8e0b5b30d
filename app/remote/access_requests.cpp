/*
 * Sends the requests that manage a workspace's invitations and accesses. Each start function names
 * a route tail, a method and perhaps a body, and hands them to one shared helper, which builds the
 * URL, authorizes the request and classifies the reply. The start function then decodes that reply
 * or, where no data is expected, reports plain success. Each send function wraps its start
 * counterpart in wait_here and returns the result directly. Errors travel as text all along the
 * path.
 */
#include "app/remote/access_requests.hpp"

#include <initializer_list>
#include <memory>

#include "app/remote/routes.hpp"
#include "app/remote/resume.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

namespace {

// Starts the request; `then` receives the classified reply on `resume`.
void access_call(const AccessCaller& caller, std::string_view workspace_id,
                 std::initializer_list<std::string_view> tail, std::string method,
                 std::optional<std::string> json_body, const Resume& resume, Later<HttpReply> then) {
  auto url = workspace_route(caller.server.base_url, workspace_id, tail);
  // A failure before the request starts calls `then` at once, from inside this call and not
  // through `resume`. A caller must be ready for its callback to run before the start function
  // returns.
  if (!url) return then(std::unexpected(std::move(url.error())));
  auto client = HttpClient::build(caller.limits);
  if (!client) return then(std::unexpected(std::move(client.error())));
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(*url);
  // The request goes in by move and comes back, so the body below is set on the returned one.
  request = authorized_request(caller.server, std::move(request), caller.profile_id, caller.local_secret);
  if (json_body) request.json(std::move(*json_body));
  request.sent_once = request.method == "POST";  // the one that makes an invitation
  // Copied out because the request is moved into the client, while the callback still needs the
  // answer when the reply arrives.
  const bool sent_once = request.sent_once;
  client->start(std::move(request), resume, [sent_once, then = std::move(then)](HttpOutcome& reply) {
    // Looked at before classification, which takes the reply by move. Only a POST stops here with
    // the unknown outcome text; for GET, PATCH and DELETE the reply goes on to the classifier even
    // when there is such a text.
    if (auto unknown = unknown_outcome_text(reply); unknown && sent_once)
      return then(std::unexpected(std::move(*unknown)));
    then(classify_access_reply(std::move(reply)));
  });
}

// Reads the body as text, then as a T. A failure to get the text keeps its own message, while text
// that does not parse as T gives the fixed kUndecodableBody.
template <class T>
std::expected<T, std::string> decoded(HttpReply&& reply) {
  auto text = std::move(reply).text();
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = json::from_text<T>(*text);
  if (!value) return std::unexpected(std::string(kUndecodableBody));
  return std::move(*value);
}

}  // namespace

// Checks the fields without sending anything. The create functions below do not call it, so a
// caller who wants these messages must run it first.
std::expected<void, std::string> check_invitation_request(const InvitationCreateRequest& request) {
  // The match is exact: "Admin" or an empty role is refused.
  if (request.role != "admin" && request.role != "editor" && request.role != "viewer")
    return std::unexpected("rôle invalide : " + request.role);
  // An absent limit passes; 0 and negative numbers do not.
  if (request.max_uses && *request.max_uses < 1) return std::unexpected(std::string(kMaxUsesTooLow));
  return {};
}

void start_create_invitation(const AccessCaller& caller, std::string_view workspace_id, const InvitationCreateRequest& request, const Resume& resume,
    Later<InvitationCreated> done) {
  access_call(caller, workspace_id, {"invitations"}, "POST", request_body_text(request), resume,
              [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
    // An error is handed on unchanged, so decoding only sees a reply that the classifier accepted.
    if (!reply) return done(std::unexpected(std::move(reply.error())));
    done(decoded<InvitationCreated>(std::move(*reply)));
  });
}

std::expected<InvitationCreated, std::string> send_create_invitation(const AccessCaller& caller, std::string_view workspace_id, const InvitationCreateRequest& request) {
  // The lambda holds the arguments by reference, which works while this function is still running.
  return wait_here<InvitationCreated>([&](const Resume& resume, Later<InvitationCreated> done) {
    start_create_invitation(caller, workspace_id, request, resume, std::move(done));
  });
}

void start_list_invitations(const AccessCaller& caller, std::string_view workspace_id, const Resume& resume,
    Later<std::vector<Invitation>> done) {
  access_call(caller, workspace_id, {"invitations"}, "GET", std::nullopt, resume,
              [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
    if (!reply) return done(std::unexpected(std::move(reply.error())));
    done(decoded<std::vector<Invitation>>(std::move(*reply)));
  });
}

std::expected<std::vector<Invitation>, std::string> send_list_invitations(const AccessCaller& caller, std::string_view workspace_id) {
  return wait_here<std::vector<Invitation>>([&](const Resume& resume, Later<std::vector<Invitation>> done) {
    start_list_invitations(caller, workspace_id, resume, std::move(done));
  });
}

void start_revoke_invitation(const AccessCaller& caller, std::string_view workspace_id, std::string_view invitation_id, const Resume& resume,
    Later<void> done) {
  access_call(caller, workspace_id, {"invitations", invitation_id}, "DELETE", std::nullopt, resume,
              [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
    if (!reply) return done(std::unexpected(std::move(reply.error())));
    // Success carries no value: the body of an accepted reply is not read.
    done({});
  });
}

std::expected<void, std::string> send_revoke_invitation(const AccessCaller& caller, std::string_view workspace_id, std::string_view invitation_id) {
  return wait_here<void>([&](const Resume& resume, Later<void> done) {
    start_revoke_invitation(caller, workspace_id, invitation_id, resume, std::move(done));
  });
}

void start_list_accesses(const AccessCaller& caller, std::string_view workspace_id, const Resume& resume,
    Later<std::vector<AccessGrant>> done) {
  access_call(caller, workspace_id, {"accesses"}, "GET", std::nullopt, resume,
              [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
    if (!reply) return done(std::unexpected(std::move(reply.error())));
    done(decoded<std::vector<AccessGrant>>(std::move(*reply)));
  });
}

std::expected<std::vector<AccessGrant>, std::string> send_list_accesses(const AccessCaller& caller, std::string_view workspace_id) {
  return wait_here<std::vector<AccessGrant>>([&](const Resume& resume, Later<std::vector<AccessGrant>> done) {
    start_list_accesses(caller, workspace_id, resume, std::move(done));
  });
}

void start_revoke_access(const AccessCaller& caller, std::string_view workspace_id, std::string_view access_id, const Resume& resume,
    Later<void> done) {
  // The access id becomes the last part of the route, after "accesses"; the request has no body.
  access_call(caller, workspace_id, {"accesses", access_id}, "DELETE", std::nullopt, resume,
              [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
    if (!reply) return done(std::unexpected(std::move(reply.error())));
    done({});
  });
}

std::expected<void, std::string> send_revoke_access(const AccessCaller& caller, std::string_view workspace_id, std::string_view access_id) {
  return wait_here<void>([&](const Resume& resume, Later<void> done) {
    start_revoke_access(caller, workspace_id, access_id, resume, std::move(done));
  });
}

void start_set_access_role(const AccessCaller& caller, std::string_view workspace_id, std::string_view access_id, std::string_view role, const Resume& resume,
    Later<void> done) {
  // The role is copied into a record of its own, from which the JSON body is made. The same route
  // with DELETE removes the access, so the method alone separates a role change from a revocation.
  access_call(caller, workspace_id, {"accesses", access_id}, "PATCH", request_body_text(AccessRoleRequest{std::string(role)}), resume,
              [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
    if (!reply) return done(std::unexpected(std::move(reply.error())));
    done({});
  });
}

std::expected<void, std::string> send_set_access_role(const AccessCaller& caller, std::string_view workspace_id, std::string_view access_id, std::string_view role) {
  return wait_here<void>([&](const Resume& resume, Later<void> done) {
    start_set_access_role(caller, workspace_id, access_id, role, resume, std::move(done));
  });
}

}  // namespace ombrel::app::remote
