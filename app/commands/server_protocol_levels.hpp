// The protocol level each workspace's server last announced during this run,
// by workspace id. The remote client records it; forgetting a workspace
// drops its entry. Never stored.
//
// Thread safety: every function takes the map's own mutex; a poisoned map
// answers nothing and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel::app {

void set_server_protocol_level(std::string_view workspace_id, std::uint32_t level);
std::optional<std::uint32_t> server_protocol_level(std::string_view workspace_id);
void forget_server_protocol_level(std::string_view workspace_id);

}  // namespace ombrel::app
