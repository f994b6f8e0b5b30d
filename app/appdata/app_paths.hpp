// AppPaths: the application data directory, resolved once by the setup hook
// and managed from then on. The second path (the web view's own data) is
// always left empty: the web view keeps its data where WebKit puts it.
//
// Thread safety: a plain value.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/state/app_handle.hpp"

namespace ombrel::app {

struct AppPaths {
  std::filesystem::path app_data_dir;
  std::optional<std::filesystem::path> webview_data_dir;

  // "app_data_dir introuvable : " and the shell's text when it has no answer.
  static std::expected<AppPaths, std::string> resolve(const App& app);
};

}  // namespace ombrel::app
