#include "app/shell/assemble.hpp"

#include "app/commands/table.hpp"
#include "app/dispatch/bridge.hpp"
#include "app/platform/page_access.hpp"
#include "app/shell/unbuilt_services.hpp"

namespace ombrel::app {

AssembledApp assemble_app(App& app) {
  manage_start_states(app);
  unbuilt::register_asset_scheme(app);
  AssembledApp assembled;
  assembled.dispatcher = std::make_unique<Dispatcher>(app, command_table());
  assembled.command_bridge = make_command_bridge(app, *assembled.dispatcher, platform::page_may_call);
  return assembled;
}

}  // namespace ombrel::app
