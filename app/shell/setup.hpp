// The setup hook: run once on the main thread when the event loop starts,
// before the user sees anything. It resolves the data directory, builds the
// window "main", adds the services, notes whether this is a first start,
// migrates the onboarding flag, prepares the application database and the
// workspace server (where built) and builds the tray icon. Its first failing
// step ends the start ("Failed to setup app: " and the step's text).
//
// Thread safety: main thread only.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/tray.hpp"
#include "app/state/app_handle.hpp"

namespace ombrel::app {

struct SetupPlatform {
  // Builds the window "main" with its web view (the spellcheck menu hooked);
  // null in headless runs.
  std::function<std::expected<platform::MainWindow*, std::string>()> build_main_window;
  platform::TrayHost* tray = nullptr;  // null in headless runs
  // Web origins the page is served under besides the window's own (the
  // loopback host's address), so that its documents may join their rooms.
  std::vector<std::string> page_origins;
  // False where the program is not the installed desktop one (the loopback
  // host): the page's update checks then find nothing.
  bool self_update = true;
};

std::expected<void, std::string> setup_app(App& app, const SetupPlatform& platform);

}  // namespace ombrel::app
