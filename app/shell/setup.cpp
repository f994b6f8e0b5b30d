#include "app/shell/setup.hpp"

#include <sqlite3.h>

#include <system_error>

#include "app/appdata/app_paths.hpp"
#include "app/appdata/preferences.hpp"
#include "app/commands/release_notes.hpp"
#include "app/commands/workspaces.hpp"
#include "app/shell/updater_service.hpp"
#include "app/shell/workspace_server.hpp"
#include "app/platform/log.hpp"
#include "app/shell/window_tray.hpp"
#include "app/state/app_db.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"

namespace ombrel::app {

namespace {

// An existing install is one whose app.db opens and holds a schema: a file
// left empty (or schemaless) by a first start that was cut short makes the
// next start a first start again, and a file that is no database is no install.
// Read-only: the file is judged before anything may change it.
bool holds_an_install(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  sqlite3* handle = nullptr;
  bool found = false;
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM sqlite_schema", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      found = sqlite3_column_int64(statement, 0) > 0;
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return found;
}

// app.db opened and migrated, the profile row ensured, the legacy list moved
// in, then the connection and the token key managed. The connection is used
// directly until it is put behind its mutex.
std::expected<void, std::string> open_app_db_and_profile(App& app, const std::filesystem::path& data_dir) {
  auto conn = open_app_db(data_dir);
  if (!conn) return std::unexpected(conn.error().display());
  if (auto profile = get_or_create_user_profile(*conn); !profile) return std::unexpected(profile.error().display());
  auto secrets = SecretStore::for_user(data_dir / "token.key");
  if (!secrets) return std::unexpected(secrets.error().display());
  migrate_legacy_workspace_list(app, *conn, *secrets);
  auto app_db = std::make_shared<AppDb>(std::move(*conn));
  // Known from the start, not only once the server runs: the work that
  // opens a workspace's file asks it whether the workspace is listed.
  if (auto listed = read_listed_workspaces(*app_db); !listed)
    platform::write_log_line(platform::kAppLogPrefix, {"liste des workspaces illisible : ",
                                                       platform::outside(listed.error().display())});
  app.states.manage(std::move(app_db));
  app.states.manage(std::make_shared<SecretStore>(std::move(*secrets)));
  return {};
}

}  // namespace

std::expected<void, std::string> setup_app(App& app, const SetupPlatform& platform) {
  auto paths = AppPaths::resolve(app);
  if (!paths) return std::unexpected(paths.error());

  if (platform.build_main_window) {
    auto window = platform.build_main_window();
    if (!window) return std::unexpected(window.error());
    app.main_window = *window;
  }
  if (auto added = add_updater_service(app, platform.self_update); !added) return added;
  if (auto added = add_process_service(app); !added) return added;

  std::filesystem::path data_dir = paths->app_data_dir;
  app.states.manage(std::make_shared<AppPaths>(std::move(*paths)));

  bool existing = holds_an_install(data_dir / "app.db");
  migrate_onboarding_flag(app, existing);
  app.states.manage(std::make_shared<ExistingInstall>(ExistingInstall{existing}));

  if (auto opened = open_app_db_and_profile(app, data_dir); !opened) return opened;
  start_workspace_server(app, data_dir / "workspaces", platform.page_origins);

  if (platform.tray) {
    auto failed = platform.tray->build(
        main_tray_config(data_dir), [&app](std::string_view id) { on_tray_menu_event(app, id); },
        [&app](platform::TrayMouse action) { on_tray_icon_event(app, action); });
    if (failed) return std::unexpected(*failed);
    app.tray = platform.tray;
  }
  return {};
}

}  // namespace ombrel::app
