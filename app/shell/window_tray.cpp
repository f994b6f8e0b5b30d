#include "app/shell/window_tray.hpp"

#include "app/appdata/preferences.hpp"
#include "app/platform/page_access.hpp"

namespace ombrel::app {

void show_main_window(App& app) {
  if (!app.main_window) return;
  // Each request is made even when the one before failed.
  app.main_window->show();
  app.main_window->unminimize();
  app.main_window->focus();
}

bool on_main_window_event(App& app, std::string_view window_label, WindowEvent event) {
  if (event != WindowEvent::CloseRequested || window_label != kMainWindowLabel) return false;
  if (!load_preferences(app).notifications.close_to_tray) return false;
  // Hidden with no icon to bring it back, the program would live on unseen
  // and could not be quit: without a shown tray a close quits.
  if (!app.tray || !app.tray->shown()) return false;
  if (app.main_window) app.main_window->hide();
  return true;
}

void close_main_window(App& app) {
  if (!app.main_window) return;
  if (!on_main_window_event(app, kMainWindowLabel, WindowEvent::CloseRequested)) app.main_window->close();
}

void emit_window_resized(App& app, bool maximized) {
  if (app.events)
    app.events->emit(kWindowResizedEvent, maximized ? R"({"maximized":true})" : R"({"maximized":false})");
}

void on_tray_menu_event(App& app, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "quit") {
    if (app.exit) app.exit(0);
  }
}

void on_tray_icon_event(App& app, platform::TrayMouse action) {
  if (action == platform::TrayMouse::LeftRelease) show_main_window(app);
}

platform::TrayConfig main_tray_config() {
  platform::TrayConfig config;
  config.id = std::string(kTrayId);
  config.items = {{"open", "Ouvrir Ombrel"}, {"quit", "Quitter"}};
  config.tooltip = "Ombrel";
  config.menu_on_left_click = false;
  return config;
}

platform::TrayConfig main_tray_config(const std::filesystem::path& data_dir) {
  platform::TrayConfig config = main_tray_config();
  // The tray host takes its image by path: a copy of the window's icon. One
  // that cannot be made leaves the icon without image.
  auto window = platform::main_window_config();
  if (!window) return config;
  const auto path = data_dir / "tray-icon.png";
  if (platform::write_icon_png(window->icon_rgba, window->icon_size, path)) config.icon_path = path.string();
  return config;
}

}  // namespace ombrel::app
