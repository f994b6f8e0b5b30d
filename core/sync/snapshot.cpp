/*
 * Converts snapshots to and from JSON through their one field table, and recognises the settings a
 * copy keeps to itself.
 */
#include "core/sync/snapshot.hpp"

#include "core/model/type_suggestions.hpp"
#include "core/pm/tasks.hpp"

namespace ombrel {

void write_workspace_snapshot(std::string& out, const WorkspaceSnapshot& snapshot) {
  json::write(out, snapshot);
}

json::Result<WorkspaceSnapshot> read_workspace_snapshot(std::string_view body) {
  return json::from_text<WorkspaceSnapshot>(body);
}

bool copy_own_setting(std::string_view key) {
  // The task number's key must match whole; a dismissal's matches by prefix, whatever follows it.
  return key == kLastPmNumberSetting || key.starts_with(kDismissedSuggestionPrefix);
}

}  // namespace ombrel
