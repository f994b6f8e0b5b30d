#include "app/commands/sync.hpp"

#include "core/schema/metadata_revision.hpp"

namespace ombrel::app {

std::expected<std::int64_t, std::string> peer_metadata_revision_in_session(WorkspaceSession& session) {
  auto lock = lock_state(session.mutex);
  if (!lock) return std::unexpected(lock.error());
  if (!session.open) return 0;
  auto revision = read_peer_revision(session.open->conn);
  if (!revision) return std::unexpected(revision.error().display());
  return *revision;
}

std::vector<CommandEntry> sync_commands() {
  return {
      command("peer_metadata_revision", Execution::Sync,
              [](const std::shared_ptr<WorkspaceSession>& session) { return peer_metadata_revision_in_session(*session); },
              arg::State<WorkspaceSession>{"nodesState"}),
  };
}

}  // namespace ombrel::app
