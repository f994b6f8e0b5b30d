/*
 * Reads and writes workspace settings by key. A read gives the stored text or none; a write stores
 * the row and then queues a SetSetting operation with the same key and value, within one
 * with_workspace body. setting_commands binds both bodies to their command names and JSON
 * arguments.
 */
#include "app/commands/settings.hpp"

#include "core/model/settings.hpp"

namespace ombrel::app {

TextResult<std::optional<std::string>> get_workspace_setting_in_session(WorkspaceSession& ws,
                                                                        const std::string& key) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return read_workspace_setting(conn, key); });
}

TextResult<void> set_workspace_setting_in_session(WorkspaceSession& ws, const std::string& key,
                                                  const std::string& value) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // The row is written first, so a failed write returns its error before any operation is queued
    // for the peers.
    if (auto written = upsert_workspace_setting(open.conn, key, value); !written) return written;
    queue_push(open, MetadataOp::SetSetting{key, value});
    return {};
  });
}

std::vector<CommandEntry> setting_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command(
          "get_workspace_setting", Execution::Sync,
          [](const Ws& ws, const S& key) { return get_workspace_setting_in_session(*ws, key); }, state,
          arg::Json<S>{"key"}),
      command(
          "set_workspace_setting", Execution::Sync,
          [](const Ws& ws, const S& key, const S& value) {
            return set_workspace_setting_in_session(*ws, key, value);
          },
          state, arg::Json<S>{"key"}, arg::Json<S>{"value"}),
  };
}

}  // namespace ombrel::app
