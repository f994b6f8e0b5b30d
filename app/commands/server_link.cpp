/*
 * Decides whether the workspace server must listen on the local network, by scanning local
 * workspace databases until one has open access. refresh_network_sharing asks
 * network_sharing_wanted, which holds the AppDb lock during the scan, and passes a definite answer
 * on to ServerControl.
 */
#include "app/commands/server_link.hpp"

#include <system_error>

#include "app/commands/workspaces.hpp"
#include "app/state/app_db.hpp"
#include "app/state/server_control.hpp"
#include "core/appdb/app_db.hpp"
#include "core/journal/events.hpp"
#include "core/query/auth.hpp"

namespace ombrel::app {

bool any_local_workspace_shared(const App& app, db::Connection& app_db, const SecretStore& secrets) {
  auto rows = list_workspaces(app_db, secrets);
  if (!rows) return false;
  const std::int64_t now = unix_now_ms() / 1000;
  for (const auto& row : *rows) {
    if (row.server_url) continue;
    auto path = workspace_db_path(app, row.id);
    std::error_code ec;
    // With an error_code the file check reports failure instead of throwing, so an unreadable path
    // only skips this row.
    if (!path || !std::filesystem::is_regular_file(*path, ec)) continue;
    auto conn = db::Connection::open_read_only(*path);
    if (!conn) continue;
    auto open = workspace_has_open_access(*conn, now);
    if (open && *open) return true;
  }
  return false;
}

std::optional<bool> network_sharing_wanted(const App& app) {
  auto app_db = app.states.find<AppDb>();
  auto secrets = app.states.find<SecretStore>();
  if (!app_db || !secrets) return std::nullopt;
  auto lock = lock_state(app_db->mutex);
  if (!lock) return std::nullopt;
  return any_local_workspace_shared(app, app_db->conn, *secrets);
}

void refresh_network_sharing(App& app) {
  auto control = app.states.find<ServerControl>();
  if (!control) return;
  // No answer leaves the switch as it was, while false turns sharing off.
  if (auto shared = network_sharing_wanted(app)) control->set_shared_on_network(*shared);
}

}  // namespace ombrel::app
