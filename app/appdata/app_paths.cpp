/*
 * Turns the app's data directory into a plain path record, or a prefixed error text.
 */
#include "app/appdata/app_paths.hpp"

namespace ombrel::app {

std::expected<AppPaths, std::string> AppPaths::resolve(const App& app) {
  auto dir = app.data_dir();
  if (!dir) return std::unexpected("app_data_dir introuvable : " + dir.error());
  return AppPaths{*dir, std::nullopt};
}

}  // namespace ombrel::app
