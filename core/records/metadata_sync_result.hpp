// MetadataSyncResult: what one metadata synchronisation with a workspace
// server did, as the page receives it. `blocked` names a refusal
// ("access_revoked", "client_outdated", "server_outdated"); `required` is the
// protocol level a "client_outdated" refusal asked for, when its body gave one.
// `unsent` counts what still waits to be sent after the round (the things
// changed: a page made offline counts once, whatever its operations), and
// `waiting` says why ("server": the server did not take them, "viewer": the
// role does not allow them now); `refused` holds the sentences the user is
// told once of the round: changes too large for any server, which left the
// queue, edits the server set aside, a server put back to an earlier state.
// An older page reads none of the three. `workspace_unknown`: the server
// itself answered that it does not hold the workspace (now: a move between
// nodes, a workspace taken off it); the copy keeps its changes and the
// rounds go on. `unreached`: changes wait and the round had no answer of the
// server itself, its pull included (a network down, a gateway's error page,
// a captive portal): the server did not refuse them, it was not reached.
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace ombrel {

struct MetadataSyncResult {
  bool synced = false;
  bool changed = false;
  std::optional<std::string> role;
  std::uint64_t applied_entity_count = 0;
  std::optional<std::string> blocked;
  std::optional<std::uint32_t> required;
  std::uint64_t unsent = 0;
  std::optional<std::string> waiting;
  std::vector<std::string> refused;
  bool workspace_unknown = false;
  bool unreached = false;
  friend bool operator==(const MetadataSyncResult&, const MetadataSyncResult&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<MetadataSyncResult>) {
  using json::field;
  using R = MetadataSyncResult;
  return json::record("MetadataSyncResult",
                      field("synced", &R::synced),
                      field("changed", &R::changed),
                      field("role", &R::role),
                      field("applied_entity_count", &R::applied_entity_count),
                      field("blocked", &R::blocked),
                      field("required", &R::required),
                      field("unsent", &R::unsent),
                      field("waiting", &R::waiting),
                      field("refused", &R::refused),
                      field("workspace_unknown", &R::workspace_unknown),
                      field("unreached", &R::unreached));
}
// clang-format on

}  // namespace ombrel
