#include "app/shell/workspace_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <system_error>

#include <cstdlib>

#include "app/platform/log.hpp"
#include "app/remote/requests.hpp"
#include "app/state/live_content_rooms.hpp"
#include "app/state/local_server_status.hpp"
#include "app/state/local_sync_secret.hpp"
#include "app/state/server_control.hpp"
#include "core/query/auth.hpp"
#include "core/schema/protocol_level.hpp"
#include "core/workspace_db.hpp"
#include "runtime/task_runtime.hpp"
#include "server/http/log.hpp"
#include "server/jobs/jobs.hpp"
#include "server/routes/routes.hpp"
#include "server/server.hpp"
#include "server/sync/room.hpp"
#include "server/sync/upgrade.hpp"

namespace ombrel::app {

namespace {

boost::asio::awaitable<void> hand_to_room(std::weak_ptr<server::RoomsMap> rooms, std::string workspace_id,
                                          std::string node_id) {
  if (auto live = rooms.lock()) co_await server::sync::take_stored_updates(*live, workspace_id, node_id);
}

boost::asio::awaitable<void> forget_removed(std::weak_ptr<server::RoomsMap> rooms, std::string workspace_id,
                                            std::vector<std::string> node_ids) {
  if (auto live = rooms.lock()) co_await server::sync::forget_rooms_of_removed_objects(*live, workspace_id, node_ids);
}

}  // namespace

bool some_workspace_is_shared(const std::filesystem::path& workspaces_dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(workspaces_dir, ec)) {
    const auto& path = entry.path();
    if (path.extension() != ".db" || !is_valid_workspace_id(path.stem().string())) continue;
    // Read only: a workspace that cannot be read is simply not counted.
    auto conn = db::Connection::open_read_only(path);
    if (!conn) continue;
    if (auto open = workspace_has_open_access(*conn, now_unix_seconds()); open && *open) return true;
  }
  return false;
}

void start_workspace_server(App& app, const std::filesystem::path& workspaces_dir,
                            std::vector<std::string> page_origins) {
  if (!app.runtime) return;
  const bool shared = some_workspace_is_shared(workspaces_dir);
  if (const char* asked = std::getenv(remote::kServerPortVariable); asked && !remote::parse_server_port(asked))
    platform::write_log_line(platform::kAppLogPrefix, {remote::kServerPortVariable, " ignoré, ce n'est pas un port : ",
                                           platform::outside(asked)});
  auto status = std::make_shared<LocalServerStatus>();
  app.states.manage(status);
  auto [control, mode] = server::ServerControl::create(remote::local_server_port(), shared);
  auto listener = std::make_shared<server::ServerControl>(std::move(control));
  app.states.manage(listener);
  // The commands publish on the application's switch; the listener follows
  // it. Without this link a new invitation would never open the server to
  // the local network, nor a last revocation close it.
  auto published = std::make_shared<ServerControl>(shared);
  published->watch([listener](bool on) { listener->set_shared_on_network(on); });
  app.states.manage(published);
  // The program's standard output is not the server's: the loopback host
  // prints its entry address there, alone.
  server::send_server_log_to_stderr_only();
  server::ServerConfig config;
  config.data_dir = workspaces_dir;
  config.host_token = local_sync_secret();
  config.extra_origins = std::move(page_origins);
  server::ServerHooks hooks;
  hooks.handlers = server::route_handlers();
  hooks.handlers["serve_sync_upgrade"] = [](const server::ServerState& state) {
    return server::sync::sync_upgrade_handler(state);
  };
  hooks.listening = [status](const server::Endpoint&) { status->set_listening(); };
  hooks.stopped = [status](const std::string& why) { status->set_down(why); };
  app.states.manage(std::make_shared<LiveContentRooms>());
  hooks.started = [&io = app.runtime->io_context(),
                   live = app.states.find<LiveContentRooms>()](const server::ServerState& state) {
    server::jobs::start_jobs(io, state);
    // Weakly: the rooms of a server that ended must not stay open.
    const std::weak_ptr<server::RoomsMap> rooms(state.rooms);
    live->attach(
        [&io, rooms](std::string ws, std::string node) {
          boost::asio::co_spawn(io, hand_to_room(rooms, std::move(ws), std::move(node)), boost::asio::detached);
        },
        [&io, rooms](std::string ws, std::vector<std::string> nodes) {
          boost::asio::co_spawn(io, forget_removed(rooms, std::move(ws), std::move(nodes)), boost::asio::detached);
        });
  };
  boost::asio::co_spawn(app.runtime->io_context(),
                        server::run_workspace_server(std::move(config), std::move(mode), std::move(hooks)),
                        boost::asio::detached);
}

}  // namespace ombrel::app
