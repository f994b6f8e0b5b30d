/*
 * Posts the local user's identity to a workspace's presence route and turns the reply into a view
 * of its members. The start form builds the request and hands the reply to read_presence; the
 * waiting form runs that same path through wait_here. A failed exchange or unusable reply becomes
 * an empty optional, so an error reaches the caller only when the client cannot be built.
 */
#include "app/remote/presence.hpp"

#include <memory>

#include "app/remote/resume.hpp"
#include "app/remote/routes.hpp"
#include "core/records/replies.hpp"

namespace ombrel::app::remote {

namespace {

// Takes the outcome by mutable reference because reading the text consumes it; the status has to
// be checked before that.
std::optional<PresenceView> read_presence(HttpOutcome& outcome, const PresenceIdentity& me) {
  if (!outcome || outcome->status < 200 || outcome->status > 299) return std::nullopt;
  auto text = std::move(*outcome).text();
  if (!text) return std::nullopt;
  auto snapshot = json::from_text<PresenceSnapshot>(*text);
  if (!snapshot) return std::nullopt;
  PresenceView view;
  view.online = snapshot->online;
  view.members.reserve(snapshot->profiles.size());
  for (auto& entry : snapshot->profiles) {
    // Decided before the next statement moves profile_id away, since the name, the colour and the
    // mark all depend on it.
    const bool self = entry.profile_id == me.id;
    view.members.push_back(PresenceMember{std::move(entry.profile_id), self ? me.name : std::move(entry.name),
                                          self ? me.color : std::move(entry.color), self});
  }
  return view;
}

}  // namespace

void start_presence_heartbeat(const WorkspaceServer& server, std::string_view local_secret,
                              std::string_view workspace_id, const PresenceIdentity& me, const HttpLimits& limits,
                              const Resume& resume, Later<std::optional<PresenceView>> done) {
  // Both early exits call `done` on the calling thread before this function returns, without using
  // `resume`.
  auto client = HttpClient::build(limits);
  if (!client) return done(std::unexpected(std::move(client.error())));
  // An id that cannot stand as a path segment has no presence to ask for.
  auto url = workspace_route(server.base_url, workspace_id, {"presence"});
  if (!url) return done(std::optional<PresenceView>());
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  // The local secret stands in only when the server entry has no token of its own.
  request.header("Authorization", "Bearer " + (server.token ? *server.token : std::string(local_secret)));
  request.query_pair("profile", me.id).query_pair("name", me.name).query_pair("color", me.color);
  // The identity is copied into the callback, as the reply may arrive after the caller's reference
  // has ended.
  client->start(std::move(request), resume,
                [me, done = std::move(done)](HttpOutcome& reply) { done(read_presence(reply, me)); });
}

std::expected<std::optional<PresenceView>, std::string> send_presence_heartbeat(const WorkspaceServer& server,
                                                                                std::string_view local_secret,
                                                                                std::string_view workspace_id,
                                                                                const PresenceIdentity& me,
                                                                                const HttpLimits& limits) {
  return wait_here<std::optional<PresenceView>>(
      [&](const Resume& resume, Later<std::optional<PresenceView>> done) {
        start_presence_heartbeat(server, local_secret, workspace_id, me, limits, resume, std::move(done));
      });
}

}  // namespace ombrel::app::remote
