// Opening a workspace: makes one workspace of the list the open workspace
// of the process.
//
// In this order: the file's path (only an id of the workspace-id form makes
// one); under the AppDb lock the row upserted (a stored address and token
// kept), `last_opened` stamped and whether the row holds a server address;
// with no lock held, the file opened (created when absent, but for a
// workspace already listed, whose missing file was moved, renamed or
// deleted) and migrated; then under the session lock the open workspace
// replaced. Until that last step the previously open workspace stays open
// and usable; what app.db received stays. The AppDb and session locks are
// never held together.
//
// At the program's orderly end `fold_open_workspace` folds the open
// workspace's log into its file through the session's own connection, which
// reaches the file wherever it was moved meanwhile: the folding of the data
// folder that follows finds a file only under its name, and a file moved
// alone left its log there.
//
// Thread safety: main thread, like every synchronous body.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "app/state/app_db.hpp"
#include "app/state/app_handle.hpp"
#include "app/state/workspace_session.hpp"
#include "core/appdb/secret_store.hpp"

namespace ombrel::app {

std::expected<void, std::string> open_workspace_in_session(const App& app, AppDb& app_db, const SecretStore& secrets,
                                                           WorkspaceSession& session, const std::string& workspace_id,
                                                           const std::string& name);

void fold_open_workspace(WorkspaceSession& session);

std::vector<CommandEntry> workspace_session_commands();

}  // namespace ombrel::app
