/*
 * Works out the data directory from the environment afresh at each call, without creating it or
 * checking that it exists.
 */
#include "app/state/app_handle.hpp"

#include <cstdlib>

#include "app/platform/page_access.hpp"

namespace ombrel::app {

std::expected<std::filesystem::path, std::string> shell_data_dir() {
  // A variable set but empty counts as unset, so the next one is tried.
  auto non_empty = [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
  };
  // Taken as given, with no identifier appended.
  if (const char* dir = non_empty(kDataDirVariable)) return std::filesystem::path(dir);
  if (const char* xdg = non_empty("XDG_DATA_HOME")) return std::filesystem::path(xdg) / platform::app_identifier();
  if (const char* home = non_empty("HOME")) return std::filesystem::path(home) / ".local/share" / platform::app_identifier();
  return std::unexpected(std::string("ni XDG_DATA_HOME ni HOME ne sont définis"));
}

}  // namespace ombrel::app
