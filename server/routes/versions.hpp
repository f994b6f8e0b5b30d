// The version routes: list a target's versions, read one, make a milestone
// or restore version from the target's stored content, delete one. Each
// admits the caller, makes one call on the versions under the workspace's
// connection lock and replies; no protocol level, no revision, no room.
//
// Thread safety: the handlers are shared by every request.
#pragma once

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

Handler serve_list_versions(const ServerState& state);
Handler serve_create_version(const ServerState& state);
Handler serve_read_version(const ServerState& state);
Handler serve_delete_version(const ServerState& state);

}  // namespace ombrel::server
