#include "app/shell/shell_services.hpp"

#include <optional>
#include <string>

#include "app/platform/notifications.hpp"

namespace ombrel::app {

std::vector<CommandEntry> shell_service_commands() {
  constexpr auto Sync = Execution::Sync;
  return {
      command("plugin:notification|is_permission_granted", Sync,
              [](App& app) { return platform::notification_permission_granted(app.notifier); }, arg::AppHandle{}),
      command("plugin:notification|request_permission", Sync,
              [](App& app) { return platform::request_notification_permission(app.notifier); }, arg::AppHandle{}),
      command("plugin:notification|notify", Sync,
              [](App& app, std::string title, std::optional<std::string> body) {
                return platform::show_system_notification(app.notifier, title, body.value_or(""));
              },
              arg::AppHandle{}, arg::Json<std::string>{"title"}, arg::Json<std::optional<std::string>>{"body"}),
  };
}

}  // namespace ombrel::app
