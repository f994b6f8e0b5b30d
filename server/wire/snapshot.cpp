/*
 * Passes the caller's text on to write_workspace_snapshot, which does the writing.
 */
#include "server/wire/snapshot.hpp"

namespace ombrel::wire {

void snapshot_serialize(std::string& out, const WorkspaceSnapshot& snapshot) {
  write_workspace_snapshot(out, snapshot);
}

}  // namespace ombrel::wire
