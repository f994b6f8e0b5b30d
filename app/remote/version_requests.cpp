/*
 * Creates, lists, reads and deletes versions on a server, each through a start_ function that
 * hands its result to a callback and a send_ twin that returns the same result through wait_here.
 * The start_ functions go through version_call, which builds the request and sorts the outcome
 * into an error sentence or a reply; their own callbacks then decode the body. Deletion reads no
 * body, but may need a second request to know whether the first reached the server.
 */
#include "app/remote/version_requests.hpp"

#include <initializer_list>
#include <memory>
#include <optional>

#include "app/remote/requests.hpp"
#include "app/remote/routes.hpp"
#include "app/remote/resume.hpp"
#include "core/sync/requests.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

namespace {

// Begins the sentence both for a request that got no reply and for a route that could not be
// built; the cause is appended directly.
constexpr std::string_view kUnreachable = "serveur de versions injoignable : ";
constexpr std::string_view kUnreadable = "réponse illisible : ";

// The views only borrow. The label is copied before the request starts, but `refused` is kept as a
// view until the reply comes, so it must point to text that lasts that long, as a constant does.
struct VersionRoute {
  std::string_view segment;  // "versions" (by target) or "version" (by id)
  std::string_view id;
  std::string method;
  std::string_view label;
  std::string_view refused = kForEditorsText;  // a 403: the roles it is not for
};

// The request of `route`, or why it cannot be made.
std::expected<HttpRequest, std::string> version_request(const VersionCaller& caller, std::string_view workspace_id,
                                                        const VersionRoute& route) {
  auto url = workspace_route(caller.server.base_url, workspace_id, {route.segment, route.id});
  if (!url) return std::unexpected(std::string(kUnreachable) + url.error());
  HttpRequest request;
  request.method = route.method;
  request.url = std::move(*url);
  // The server's own token wins when there is one; the local secret is sent only in its absence.
  request.header("Authorization",
                 "Bearer " + (caller.server.token ? *caller.server.token : caller.local_secret));
  return request;
}

// Starts the request; `then` receives the classified reply on `resume`.
void version_call(const VersionCaller& caller, std::string_view workspace_id, const VersionRoute& route,
                  std::optional<std::string> profile_id, std::optional<std::string> json_body, const Resume& resume,
                  Later<HttpReply> then) {
  auto request = version_request(caller, workspace_id, route);
  // This exit and the next call `then` before version_call returns, not through `resume`. A caller
  // must be ready for its callback to run that early.
  if (!request) return then(std::unexpected(std::move(request.error())));
  auto client = HttpClient::build(caller.limits);
  if (!client) return then(std::unexpected(std::move(client.error())));
  // Creation alone passes a profile id and a body; the other routes send neither.
  if (profile_id) request->query_pair("uid", std::move(*profile_id));
  if (json_body) request->json(std::move(*json_body));
  request->sent_once = request->method == "POST";  // the one that makes a version
  // Read now because the request is moved away on the next line, while the reply's handler still
  // needs the answer.
  const bool sent_once = request->sent_once;
  client->start(std::move(*request), resume,
                [label = std::string(route.label), for_roles = route.refused, sent_once,
                 then = std::move(then)](HttpOutcome& reply) -> void {
                  // Comes before the plain transport error: a POST whose outcome is unknown may
                  // have made its version, and "injoignable" would suggest that nothing happened.
                  // For a GET or a DELETE the text is dropped and the tests below decide.
                  if (auto unknown = unknown_outcome_text(reply); unknown && sent_once)
                    return then(std::unexpected(std::move(*unknown)));
                  // Past this line `reply` holds a value, which the dereferences below rely on.
                  if (!reply) return then(std::unexpected(std::string(kUnreachable) + reply.error().text));
                  // A router's or a proxy's refusal is told as every command tells it;
                  // a success is taken as before (servers before the header on
                  // these routes answer a deletion 204 without it).
                  const bool success = reply->status >= 200 && reply->status <= 299;
                  // With a text from unreached_server_text, a 502 stops here while a 204 goes on,
                  // leaving start_delete_version to judge the missing header itself.
                  if (auto away = unreached_server_text(reply); away && !success)
                    return then(std::unexpected(std::move(*away)));
                  if (auto refused = version_http_error_message(*reply, label, for_roles))
                    return then(std::unexpected(std::move(*refused)));
                  // The callbacks decode what they get here without looking at the status again,
                  // so refusals must have been turned into errors above.
                  then(std::move(*reply));
                });
}

// Reading the text uses the reply up: a header or status still needed must be read before this
// call.
std::expected<std::string, std::string> body_text(HttpReply&& reply) {
  auto text = std::move(reply).text();
  if (!text) return std::unexpected(std::string(kUnreadable) + text.error());
  return std::move(*text);
}

// Both failures share a prefix but not a cause: bytes that give no text keep their own error,
// while JSON that does not fit `T` gets a fixed phrase, so the parser's details stay out of the
// sentence.
template <class T>
std::expected<T, std::string> decoded(HttpReply&& reply) {
  auto text = body_text(std::move(reply));
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = json::from_text<T>(*text);
  if (!value) return std::unexpected(std::string(kUnreadable) + std::string(kUndecodableBody));
  return std::move(*value);
}

}  // namespace

void start_create_version(const VersionCaller& caller, std::string_view workspace_id, std::string_view target_id,
                          std::string_view label, std::string_view kind, std::string_view profile_id,
                          const Resume& resume, Later<VersionMeta> done) {
  // The kind comes before the label here, the reverse of the parameters. Both are strings, so a
  // swap would still compile.
  const CreateVersionRequest body{std::string(kind), std::string(label), std::string(profile_id), std::nullopt};
  // The profile id travels twice, in the body and as the `uid` of the query.
  version_call(caller, workspace_id, {"versions", target_id, "POST", kVersionCreateLabel}, std::string(profile_id),
               request_body_text(body), resume, [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
                 if (!reply) return done(std::unexpected(std::move(reply.error())));
                 done(decoded<VersionMeta>(std::move(*reply)));
               });
}

void start_list_versions(const VersionCaller& caller, std::string_view workspace_id, std::string_view target_id,
                         const Resume& resume, Later<std::vector<VersionMeta>> done) {
  // The id in this route is the target's; reading or deleting one version uses "version" with the
  // version's own id.
  version_call(caller, workspace_id, {"versions", target_id, "GET", kVersionListLabel}, std::nullopt, std::nullopt,
               resume, [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
                 if (!reply) return done(std::unexpected(std::move(reply.error())));
                 done(decoded<std::vector<VersionMeta>>(std::move(*reply)));
               });
}

void start_get_version(const VersionCaller& caller, std::string_view workspace_id, std::string_view version_id,
                       const Resume& resume, Later<Version> done) {
  version_call(caller, workspace_id, {"version", version_id, "GET", kVersionReadLabel}, std::nullopt, std::nullopt,
               resume, [done = std::move(done)](std::expected<HttpReply, std::string> reply) {
                 if (!reply) return done(std::unexpected(std::move(reply.error())));
                 auto text = body_text(std::move(*reply));
                 if (!text) return done(std::unexpected(std::move(text.error())));
                 // A single version goes through read_version_reply instead of `decoded`, yet a
                 // failure is told in the same words.
                 auto version = read_version_reply(*text);
                 if (!version) return done(std::unexpected(std::string(kUnreadable) + std::string(kUndecodableBody)));
                 done(std::move(*version));
               });
}

namespace {

// After a bare 204 without the server's header: a server from before the
// header answers a deletion so, and so may a box on the way that never
// passed it on. The version asked again tells them apart: the server of
// today answers with its header, 404 once the version is gone; an older
// one without it, and the deletion is taken as it always was.
void confirm_deleted(const VersionCaller& caller, std::string_view workspace_id, std::string_view version_id,
                     const Resume& resume, Later<void> done) {
  // Built and started without version_call because a 404 is good news here: it has to be seen as a
  // status, not received as an error sentence.
  auto request = version_request(caller, workspace_id, {"version", version_id, "GET", kVersionReadLabel});
  if (!request) return done(std::unexpected(std::move(request.error())));
  auto client = HttpClient::build(caller.limits);
  if (!client) return done(std::unexpected(std::move(client.error())));
  client->start(std::move(*request), resume, [done = std::move(done)](HttpOutcome& reply) -> void {
    // A failure of this second request leaves the deletion unsettled: the error does not prove
    // that the version is still there.
    if (!reply) return done(std::unexpected(std::string(kUnreachable) + reply.error().text));
    if (!server_protocol_header(*reply) || reply->status == 404) return done({});
    // Reached when the header is present with a status other than 404. If this GET answers 200,
    // the version still exists and the earlier 204 was not the server's; the sentence shows that
    // 204, not the 200.
    done(std::unexpected("Serveur injoignable : " + shown_status(204)));
  });
}

}  // namespace

// A success is the server's when it carries its header. Without it, a body
// (a captive portal's page) is the path's, the version still on the
// server; a bare 204 is asked again (see confirm_deleted).
void start_delete_version(const VersionCaller& caller, std::string_view workspace_id, std::string_view version_id,
                          const Resume& resume, Later<void> done) {
  // The server lets the owner and the admins alone delete one.
  version_call(caller, workspace_id, {"version", version_id, "DELETE", kVersionDeleteLabel, kForAdminsText}, std::nullopt,
               std::nullopt, resume,
               [caller, workspace_id = std::string(workspace_id), version_id = std::string(version_id), resume,
                done = std::move(done)](std::expected<HttpReply, std::string> reply) mutable {
                 if (!reply) return done(std::unexpected(std::move(reply.error())));
                 if (server_protocol_header(*reply)) return done({});
                 // Both conditions must hold to ask again: a 204 with a body fails here, and so
                 // does a 200 without one.
                 if (reply->status != 204 || !reply->body.empty())
                   return done(std::unexpected("Serveur injoignable : " + shown_status(reply->status)));
                 // Works on the copies captured above, since the caller's views may be gone by the
                 // time the reply arrives. `done` is moved out, so nothing may call it after this
                 // line.
                 confirm_deleted(caller, workspace_id, version_id, resume, std::move(done));
               });
}

std::expected<VersionMeta, std::string> send_create_version(const VersionCaller& caller,
                                                            std::string_view workspace_id,
                                                            std::string_view target_id, std::string_view label,
                                                            std::string_view kind, std::string_view profile_id) {
  // The lambda borrows the arguments by reference, so it has to run before this function returns.
  // What the reply's handler needs later is copied further down, in version_call. The other send_
  // functions follow the same pattern.
  return wait_here<VersionMeta>([&](const Resume& resume, Later<VersionMeta> done) {
    start_create_version(caller, workspace_id, target_id, label, kind, profile_id, resume, std::move(done));
  });
}

std::expected<std::vector<VersionMeta>, std::string> send_list_versions(const VersionCaller& caller,
                                                                        std::string_view workspace_id,
                                                                        std::string_view target_id) {
  return wait_here<std::vector<VersionMeta>>([&](const Resume& resume, Later<std::vector<VersionMeta>> done) {
    start_list_versions(caller, workspace_id, target_id, resume, std::move(done));
  });
}

std::expected<Version, std::string> send_get_version(const VersionCaller& caller, std::string_view workspace_id,
                                                     std::string_view version_id) {
  return wait_here<Version>([&](const Resume& resume, Later<Version> done) {
    start_get_version(caller, workspace_id, version_id, resume, std::move(done));
  });
}

std::expected<void, std::string> send_delete_version(const VersionCaller& caller, std::string_view workspace_id,
                                                     std::string_view version_id) {
  // The wait covers the confirming request too: `done` is passed on to confirm_deleted, so one
  // call may take two exchanges with the server.
  return wait_here<void>([&](const Resume& resume, Later<void> done) {
    start_delete_version(caller, workspace_id, version_id, resume, std::move(done));
  });
}

}  // namespace ombrel::app::remote
