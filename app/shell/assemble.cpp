/*
 * Puts the start states in place, then joins the command rows of three sources into one table,
 * which the dispatcher takes over.
 */
#include "app/shell/assemble.hpp"

#include "app/commands/assets.hpp"
#include "app/commands/table.hpp"
#include "app/dispatch/bridge.hpp"
#include "app/platform/page_access.hpp"
#include "app/shell/shell_services.hpp"
#include "app/shell/updater_service.hpp"

namespace ombrel::app {

AssembledApp assemble_app(App& app) {
  manage_start_states(app);
  AssembledApp assembled;
  auto table = command_table();
  for (auto& entry : shell_service_commands()) table.push_back(std::move(entry));
  for (auto& entry : updater_commands()) table.push_back(std::move(entry));
  assembled.dispatcher = std::make_unique<Dispatcher>(app, std::move(table));
  // The bridge gets the heap object behind the pointer, whose address stays the same when
  // `assembled` moves to the caller.
  assembled.command_bridge = make_command_bridge(app, *assembled.dispatcher, platform::page_may_call);
  assembled.asset_handler = make_asset_handler(app);
  return assembled;
}

}  // namespace ombrel::app
