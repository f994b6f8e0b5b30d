/*
 * Runs the start-up steps in order and stops at the first that reports an error, handing its text
 * back to the caller. Paths are resolved before anything is built, and the tray comes last, so its
 * menu and icon handlers are installed once the states and the database are in place.
 */
#include "app/setup.hpp"

#include <system_error>

#include "app/app_paths.hpp"
#include "app/commands/release_notes.hpp"
#include "app/preferences.hpp"
#include "app/unbuilt_services.hpp"
#include "app/window_tray.hpp"

namespace ombrel::app {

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

  // Copied before the next line moves `paths` away, because the database and workspace steps still
  // need the folder.
  std::filesystem::path data_dir = paths->app_data_dir;
  app.states.manage(std::make_shared<AppPaths>(std::move(*paths)));

  // An existing install is one whose app.db can be queried.
  std::error_code ec;
  // Asked before the database step below, so the answer describes the folder as this start found
  // it.
  bool existing = std::filesystem::exists(data_dir / "app.db", ec) && !ec;
  migrate_onboarding_flag(app, existing);
  app.states.manage(std::make_shared<ExistingInstall>(ExistingInstall{existing}));

  if (auto opened = unbuilt::open_app_db_and_profile(app, data_dir); !opened) return opened;
  unbuilt::start_workspace_server(app, data_dir / "workspaces");

  // `build` returns a value on failure and nothing on success, the reverse of the `expected`
  // results above.
  if (platform.tray) {
    auto failed = platform.tray->build(
        main_tray_config(), [&app](std::string_view id) { on_tray_menu_event(app, id); },
        [&app](platform::TrayMouse action) { on_tray_icon_event(app, action); });
    if (failed) return std::unexpected(*failed);
  }
  return {};
}

}  // namespace ombrel::app
