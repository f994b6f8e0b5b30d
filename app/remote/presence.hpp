// The presence heartbeat: announces the local user to the workspace's
// server and reads back who it saw recently, the local user's own entry
// marked and shown with the local name and colour.
//
// Best effort: no reply within the 5-second limit, a status outside 2xx or
// a body that is not a presence list all answer nothing, never an error.
//
// Thread safety: a pure function waiting for its reply on the calling
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/http_client.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/resume.hpp"
#include "json/record.hpp"

namespace ombrel::app::remote {

inline constexpr std::chrono::seconds kPresenceTimeLimit{5};

struct PresenceMember {
  std::string profile_id;
  std::string name;
  std::string color;
  bool is_self = false;
  friend bool operator==(const PresenceMember&, const PresenceMember&) = default;
};
constexpr auto describe(std::type_identity<PresenceMember>) {
  using json::field;
  return json::record("PresenceMember", field("profile_id", &PresenceMember::profile_id),
                      field("name", &PresenceMember::name), field("color", &PresenceMember::color),
                      field("is_self", &PresenceMember::is_self));
}

struct PresenceView {
  std::uint32_t online = 0;
  std::vector<PresenceMember> members;
  friend bool operator==(const PresenceView&, const PresenceView&) = default;
};
constexpr auto describe(std::type_identity<PresenceView>) {
  using json::field;
  return json::record("PresenceView", field("online", &PresenceView::online),
                      field("members", &PresenceView::members));
}

struct PresenceIdentity {
  std::string id;
  std::string name;
  std::string color;
};

// Fails only when the client cannot be built; nullopt for every other
// failure.
std::expected<std::optional<PresenceView>, std::string> send_presence_heartbeat(
    const WorkspaceServer& server, std::string_view local_secret, std::string_view workspace_id,
    const PresenceIdentity& me, const HttpLimits& limits = HttpLimits::total_only(kPresenceTimeLimit));

// The same request without a waiting thread: the reply goes to `resume`,
// then to `done`.
void start_presence_heartbeat(const WorkspaceServer& server, std::string_view local_secret,
                              std::string_view workspace_id, const PresenceIdentity& me, const HttpLimits& limits,
                              const Resume& resume, Later<std::optional<PresenceView>> done);

}  // namespace ombrel::app::remote
