#include "app/shell/assemble.hpp"

#include "app/commands/assets.hpp"
#include "app/commands/table.hpp"
#include "app/dispatch/bridge.hpp"
#include "app/platform/page_access.hpp"

namespace ombrel::app {

AssembledApp assemble_app(App& app) {
  manage_start_states(app);
  AssembledApp assembled;
  assembled.dispatcher = std::make_unique<Dispatcher>(app, command_table());
  assembled.command_bridge = make_command_bridge(app, *assembled.dispatcher, platform::page_may_call);
  assembled.asset_handler = make_asset_handler(app);
  return assembled;
}

}  // namespace ombrel::app
