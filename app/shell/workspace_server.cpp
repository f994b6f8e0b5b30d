#include "app/shell/workspace_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <optional>

#include "app/commands/server_link.hpp"
#include "app/platform/log.hpp"
#include "app/remote/requests.hpp"
#include "app/state/app_db.hpp"
#include "app/state/live_content_rooms.hpp"
#include "app/state/local_server_status.hpp"
#include "app/state/local_sync_secret.hpp"
#include "app/state/server_control.hpp"
#include "core/appdb/app_db.hpp"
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

// The server serves the workspaces of the list alone. It asks at every
// request, from its threads: the ids are read once here, then kept by the
// commands that write the list, so that a request never waits for app.db
// nor for the AppDb lock. A list that cannot be read serves none of its rows.
server::ServedWorkspaces listed_workspaces(const App& app) {
  auto app_db = app.states.find<AppDb>();
  if (!app_db) return [](std::string_view) { return false; };
  std::optional<std::string> failure;
  if (auto lock = lock_state(app_db->mutex); !lock) failure = lock.error();
  else if (auto read = read_listed_workspaces(*app_db); !read) failure = read.error().display();
  if (failure)
    platform::write_log_line(platform::kAppLogPrefix,
                             {"liste des workspaces illisible pour le serveur : ", platform::outside(*failure)});
  return [listed = app_db->listed](std::string_view workspace_id) { return listed->contains(workspace_id); };
}

}  // namespace

void start_workspace_server(App& app, const std::filesystem::path& workspaces_dir,
                            std::vector<std::string> page_origins) {
  if (!app.runtime) return;
  // The same question as after a command: a workspace taken off the list
  // shares nothing, even though its file stays in the folder.
  const bool shared = network_sharing_wanted(app).value_or(false);
  if (const char* asked = std::getenv(remote::kServerPortVariable); asked && !remote::parse_server_port(asked))
    platform::write_log_line(platform::kAppLogPrefix, {remote::kServerPortVariable, " ignoré, ce n'est pas un port : ",
                                           platform::outside(asked)});
  auto status = std::make_shared<LocalServerStatus>();
  status->set_network_wanted(shared);
  app.states.manage(status);
  auto [control, mode] = server::ServerControl::create(remote::local_server_port(), shared);
  auto listener = std::make_shared<server::ServerControl>(std::move(control));
  app.states.manage(listener);
  // The commands publish on the application's switch; the listener follows
  // it. Without this link a new invitation would never open the server to
  // the local network, nor a last revocation close it.
  auto published = std::make_shared<ServerControl>(shared);
  published->watch([listener, status](bool on) {
    status->set_network_wanted(on);
    listener->set_shared_on_network(on);
  });
  app.states.manage(published);
  // The program's standard output is not the server's: the loopback host
  // prints its entry address there, alone.
  server::send_server_log_to_stderr_only();
  server::ServerConfig config;
  config.data_dir = workspaces_dir;
  config.host_token = local_sync_secret();
  config.extra_origins = std::move(page_origins);
  config.served = listed_workspaces(app);
  config.mark_opened_files = true;
  server::ServerHooks hooks;
  hooks.handlers = server::route_handlers();
  hooks.handlers["serve_sync_upgrade"] = [](const server::ServerState& state) {
    return server::sync::sync_upgrade_handler(state);
  };
  hooks.listening = [status](const server::Endpoint&) { status->set_listening(); };
  hooks.stopped = [status](const std::string& why) { status->set_down(why); };
  hooks.network = [status](bool wanted, bool on_network, const std::string& refusal) {
    status->set_network(wanted, on_network, refusal);
  };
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
