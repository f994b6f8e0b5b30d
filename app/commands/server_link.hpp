// The link between the application and its own workspace server: whether
// the server must listen on the local network, and the refresh of that
// switch after a change that can open or close network access.
//
// A local workspace is shared when its database has a usable invitation or
// a live token of a non-owner. Remote workspaces (a server address in their
// row) are never served by this process.
//
// Thread safety: `refresh_network_sharing` runs on its caller's thread and
// holds the AppDb lock while it reads the workspace files, taking no other
// lock meanwhile (never the WorkspaceSession).
#pragma once

#include <optional>

#include "app/state/app_handle.hpp"
#include "core/appdb/secret_store.hpp"
#include "core/db/db.hpp"

namespace ombrel::app {

// Each local workspace's file opened read-only (never created); any failure
// counts that workspace, or the whole answer, as not shared.
bool any_local_workspace_shared(const App& app, db::Connection& app_db, const SecretStore& secrets);

// The answer for the workspaces of the list now, under the AppDb lock; none
// while AppDb is not managed or is poisoned. The server's start and every
// refresh ask this same question, so that a restart never finds the switch
// other than the last command left it.
std::optional<bool> network_sharing_wanted(const App& app);

// Publishes the answer on the managed ServerControl. Nothing happens while
// AppDb or ServerControl is not managed, or AppDb is poisoned.
void refresh_network_sharing(App& app);

}  // namespace ombrel::app
