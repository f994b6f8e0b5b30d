#include "app/remote/presence.hpp"

#include "app/remote/routes.hpp"
#include "core/records/replies.hpp"

namespace ombrel::app::remote {

std::expected<std::optional<PresenceView>, std::string> send_presence_heartbeat(const WorkspaceServer& server,
                                                                                std::string_view local_secret,
                                                                                std::string_view workspace_id,
                                                                                const PresenceIdentity& me,
                                                                                const HttpLimits& limits) {
  auto client = HttpClient::build(limits);
  if (!client) return std::unexpected(std::move(client.error()));
  // An id that cannot stand as a path segment has no presence to ask for.
  auto url = workspace_route(server.base_url, workspace_id, {"presence"});
  if (!url) return std::optional<PresenceView>();
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  request.header("Authorization", "Bearer " + (server.token ? *server.token : std::string(local_secret)));
  request.query_pair("profile", me.id).query_pair("name", me.name).query_pair("color", me.color);
  auto outcome = client->send(std::move(request));
  if (!outcome || outcome->status < 200 || outcome->status > 299) return std::optional<PresenceView>();
  auto text = std::move(*outcome).text();
  if (!text) return std::optional<PresenceView>();
  auto snapshot = json::from_text<PresenceSnapshot>(*text);
  if (!snapshot) return std::optional<PresenceView>();
  PresenceView view;
  view.online = snapshot->online;
  view.members.reserve(snapshot->profiles.size());
  for (auto& entry : snapshot->profiles) {
    const bool self = entry.profile_id == me.id;
    view.members.push_back(PresenceMember{std::move(entry.profile_id), self ? me.name : std::move(entry.name),
                                          self ? me.color : std::move(entry.color), self});
  }
  return std::optional<PresenceView>(std::move(view));
}

}  // namespace ombrel::app::remote
