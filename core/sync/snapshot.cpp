#include "core/sync/snapshot.hpp"

namespace ombrel {

void write_workspace_snapshot(std::string& out, const WorkspaceSnapshot& snapshot) {
  json::write(out, snapshot);
}

json::Result<WorkspaceSnapshot> read_workspace_snapshot(std::string_view body) {
  return json::from_text<WorkspaceSnapshot>(body);
}

}  // namespace ombrel
