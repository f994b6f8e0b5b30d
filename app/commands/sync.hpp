// The synchronisation commands of the open workspace. For now: the peer
// revision that the page polls for a workspace hosted here (it grows when
// the embedded server applies a batch pushed by a guest).
//
// Thread safety: main thread; under the session lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "app/state/workspace_session.hpp"

namespace ombrel::app {

// 0 with no workspace open.
std::expected<std::int64_t, std::string> peer_metadata_revision_in_session(WorkspaceSession& session);

std::vector<CommandEntry> sync_commands();

}  // namespace ombrel::app
