#include "server/routes/presence.hpp"

#include "core/access/presence.hpp"
#include "server/routes/common.hpp"
#include "server/server.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

namespace {

std::string_view query_text(const QueryMap& query, std::string_view key) {
  auto it = query.find(key);
  return it == query.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

Handler serve_presence(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    ResolvedAccess access;
    {
      // Presence needs neither the connection nor the role, only whom the
      // token speaks for.
      auto admitted =
          co_await authorize_request(state, workspace_id, in.request.headers, in.query, in.request.peer);
      if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
      access = std::move(std::get<0>(admitted).second);
    }
    const auto profile = query_text(in.query, "profile");
    if (profile.empty() || profile.size() > kPresenceProfileBytes) co_return Response::empty(400);
    // An access token speaks for its own profile alone, so that no member
    // (a viewer included) lists or renames someone else; the host's own
    // token may name any profile.
    if (access.access_id && access.profile_id != profile) co_return Response::empty(400);
    const auto name = cut_to_characters(query_text(in.query, "name"), kPresenceNameCharacters);
    const auto color = cut_to_characters(query_text(in.query, "color"), kPresenceColorCharacters);
    PresenceSnapshot snapshot;
    {
      auto registry = co_await state.presence->lock();
      if (!registry) co_return Response::empty(503);
      snapshot = record_presence(**registry, workspace_id, profile, name, color, unix_time_secs());
    }
    co_return json_reply(snapshot);
  };
}

}  // namespace ombrel::server
