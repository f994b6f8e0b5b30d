// POST /workspace/:workspace_id/presence?profile=…&name=…&color=…: a
// client's heartbeat; answers who is present in the workspace. Any admitted
// caller may post (a viewer too); the registry lives in memory only and
// caps each workspace's map (core/access/presence).
//
// Thread safety: one task per request; the registry's lock is held for the
// record alone, never with a connection lock.
#pragma once

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

inline constexpr std::size_t kPresenceProfileBytes = 64;
inline constexpr std::size_t kPresenceNameCharacters = 64;
inline constexpr std::size_t kPresenceColorCharacters = 32;

Handler serve_presence(const ServerState& state);

}  // namespace ombrel::server
