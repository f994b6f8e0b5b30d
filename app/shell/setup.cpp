#include "app/shell/setup.hpp"

#include <system_error>

#include "app/appdata/app_paths.hpp"
#include "app/appdata/preferences.hpp"
#include "app/commands/release_notes.hpp"
#include "app/commands/workspace_list.hpp"
#include "app/shell/unbuilt_services.hpp"
#include "app/shell/window_tray.hpp"
#include "app/state/app_db.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"

namespace ombrel::app {

namespace {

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
  app.states.manage(std::make_shared<AppDb>(std::move(*conn)));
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
  if (auto added = unbuilt::add_updater_service(app); !added) return added;
  if (auto added = unbuilt::add_process_service(app); !added) return added;

  std::filesystem::path data_dir = paths->app_data_dir;
  app.states.manage(std::make_shared<AppPaths>(std::move(*paths)));

  // An existing install is one whose app.db can be queried.
  std::error_code ec;
  bool existing = std::filesystem::exists(data_dir / "app.db", ec) && !ec;
  migrate_onboarding_flag(app, existing);
  app.states.manage(std::make_shared<ExistingInstall>(ExistingInstall{existing}));

  if (auto opened = open_app_db_and_profile(app, data_dir); !opened) return opened;
  unbuilt::start_workspace_server(app, data_dir / "workspaces");

  if (platform.tray) {
    auto failed = platform.tray->build(
        main_tray_config(data_dir), [&app](std::string_view id) { on_tray_menu_event(app, id); },
        [&app](platform::TrayMouse action) { on_tray_icon_event(app, action); });
    if (failed) return std::unexpected(*failed);
  }
  return {};
}

}  // namespace ombrel::app
