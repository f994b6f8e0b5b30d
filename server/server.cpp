/*
 * Starts the HTTP server and keeps it listening. One state and one service are built first and
 * shared by the listeners; then either a single fixed address is served, or a loop follows the
 * sharing switch, adding and stopping a second listener beside the loopback one. The router comes
 * from a fixed table whose names are matched with the handler factories given in the hooks.
 * Handlers call back into the admission code here, which opens the workspace, checks the token and
 * logs a refusal.
 */
#include "server/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <expected>
#include <system_error>

#include "core/base/error.hpp"
#include "server/http/log.hpp"
#include "server/workspaces.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

namespace {

// A pause follows each failed attempt, so a port that stays busy is given up after about 40 x 50
// ms = 2 s.
constexpr int kBindAttempts = 40;
constexpr auto kBindRetry = std::chrono::milliseconds(50);

struct RouteRow {
  std::string_view path;
  Method method;
  std::string_view name;
  BodyInput body;
};

// The order routes are added in; a path with two methods has both.
constexpr RouteRow kRoutes[] = {
    {"/sync/:workspace_id/:node_id", Method::Get, "serve_sync_upgrade", BodyInput::None},
    {"/workspace/:workspace_id/create", Method::Post, "serve_create_workspace", BodyInput::Json},
    {"/workspace/:workspace_id/invitations", Method::Get, "serve_list_invitations", BodyInput::None},
    {"/workspace/:workspace_id/invitations", Method::Post, "serve_create_invitation", BodyInput::Json},
    {"/workspace/:workspace_id/invitations/:invitation_id", Method::Delete, "serve_revoke_invitation", BodyInput::None},
    {"/workspace/:workspace_id/join", Method::Post, "serve_join", BodyInput::Json},
    {"/workspace/:workspace_id/accesses", Method::Get, "serve_list_accesses", BodyInput::None},
    {"/workspace/:workspace_id/accesses/:access_id", Method::Patch, "serve_change_access_role", BodyInput::Json},
    {"/workspace/:workspace_id/accesses/:access_id", Method::Delete, "serve_revoke_access", BodyInput::None},
    {"/workspace/:workspace_id/snapshot", Method::Get, "serve_snapshot", BodyInput::None},
    {"/workspace/:workspace_id/push", Method::Post, "serve_push", BodyInput::Bytes},
    {"/workspace/:workspace_id/versions/:target_id", Method::Get, "serve_list_versions", BodyInput::None},
    {"/workspace/:workspace_id/versions/:target_id", Method::Post, "serve_create_version", BodyInput::Json},
    {"/workspace/:workspace_id/version/:version_id", Method::Get, "serve_read_version", BodyInput::None},
    {"/workspace/:workspace_id/version/:version_id", Method::Delete, "serve_delete_version", BodyInput::None},
    {"/workspace/:workspace_id/asset/:asset_id", Method::Get, "serve_read_asset", BodyInput::None},
    {"/workspace/:workspace_id/asset/:asset_id", Method::Post, "serve_upload_asset", BodyInput::Stream},
    {"/workspace/:workspace_id/trash/:trash_id", Method::Get, "serve_read_trash_entry", BodyInput::None},
    {"/workspace/:workspace_id/trash", Method::Get, "serve_read_trash_entries", BodyInput::None},
    {"/workspace/:workspace_id/presence", Method::Post, "serve_presence", BodyInput::None},
};

asio::awaitable<Response> not_built(RouteInputs&) { co_return Response::empty(501); }

// The timer is set to the end of time. The tuple form returns an error as a value instead of
// throwing it, so a wait that is cut short simply comes back.
asio::awaitable<void> wait_forever() {
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
}

std::string address_text(const Endpoint& e) { return endpoint_text(e); }

// Takes its arguments by value because start_serving returns while this still runs. An empty error
// is an ordinary stop and logs nothing.
asio::awaitable<void> serve_and_report(Listener listener, std::shared_ptr<const Service> service) {
  auto error = co_await serve_listener(std::move(listener), std::move(service));
  if (!error.empty()) server_log(LogStream::Err, {"erreur serveur : ", outside(error)});
}

// One listener of the switched mode; `ended` turns true once its serving
// stopped (an accept that failed for good, or the stop), so that the next
// change of the switch binds that address again.
struct Serving {
  Listener listener;
  // Shared with the completion handler, which may run after this Serving has been replaced.
  std::shared_ptr<std::atomic<bool>> ended;
  // A default Serving has neither pointer; testing the listener first keeps a null ended from
  // being read.
  bool live() const { return listener && !ended->load(); }
};

// Returns at once, with the serving under way on io. The completion handler runs whether the
// coroutine returns or throws, so live() turns false in both cases.
Serving start_serving(asio::io_context& io, asio::ip::tcp::acceptor bound, std::shared_ptr<const Service> service) {
  Serving serving{make_listener(io, std::move(bound)), std::make_shared<std::atomic<bool>>(false)};
  asio::co_spawn(io, serve_and_report(serving.listener, std::move(service)),
                 [ended = serving.ended](std::exception_ptr) { ended->store(true); });
  return serving;
}

// At most 40 attempts 50 ms apart; the last attempt's error when all fail.
asio::awaitable<std::expected<asio::ip::tcp::acceptor, std::string>> bind_retrying(asio::io_context& io,
                                                                                  const std::string& address,
                                                                                  PortUse use) {
  asio::steady_timer pause(io);
  std::string last_error;
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    auto bound = bind_listener(io, address, use);
    if (bound) co_return std::move(*bound);
    last_error = bound.error();
    pause.expires_after(kBindRetry);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return std::unexpected(last_error);
}

// The loopback listener serves from the start to the end: a flip of the
// switch only adds or stops the listener on every address beside it, so
// that no connection of this machine is refused, nor reset in a closing
// listener's queue, while the switch flips. The kernel hands a connection to
// 127.0.0.1 to the listener bound there, the more precise of the two.
asio::awaitable<void> listen_switched(asio::io_context& io, SharingSwitch mode,
                                      std::shared_ptr<const Service> service, const ServerHooks& hooks) {
  auto& receiver = mode.shared;
  const std::string loopback_address = "127.0.0.1:" + std::to_string(mode.port);
  const std::string network_address = "0.0.0.0:" + std::to_string(mode.port);
  Serving loopback;
  Serving network;
  std::optional<bool> said_network;  // what the last "en écoute" line said
  const auto listening = [&](const Serving& serving) {
    boost::system::error_code ec;
    if (hooks.listening) hooks.listening(serving.listener->local_endpoint(ec));
  };
  // Listeners begun in this pass, held until their log line is out. The pointers stay valid
  // because both locals live in the coroutine's frame.
  std::vector<const Serving*> started;
  for (;;) {
    // Read once per pass, so the bind, the log line and the hook agree on one value even if the
    // switch moves during the bind's pauses. The inner loop compares against it.
    const bool flag = receiver.borrow_and_update();
    // Binds on the first pass, and again only if serving has ended since. That is noticed when the
    // switch next changes, not at the moment it ends.
    if (!loopback.live()) {
      auto bound = co_await bind_retrying(io, loopback_address, PortUse::FirstSibling);
      if (!bound) {
        server_log(LogStream::Err, {"écoute sur ", loopback_address, " impossible : ", outside(bound.error())});
        if (hooks.stopped) hooks.stopped("écoute sur " + loopback_address + " impossible : " + bound.error());
        co_return;
      }
      loopback = start_serving(io, std::move(*bound), service);
      started.push_back(&loopback);
    }
    std::string refusal;
    if (flag && !network.live()) {
      auto bound = co_await bind_retrying(io, network_address, PortUse::WithSibling);
      if (bound) {
        network = start_serving(io, std::move(*bound), service);
        started.push_back(&network);
      } else {
        // This machine is still served; the next change of the switch tries again.
        server_log(LogStream::Err, {"écoute sur ", network_address, " impossible : ", outside(bound.error())});
        refusal = "écoute sur " + network_address + " impossible : " + bound.error();
      }
    } else if (!flag && network.listener) {
      // The condition tests the listener, not live(), so one that ended by itself is cleared as
      // well. The serving coroutine holds its own copy of the listener, so resetting Serving takes
      // nothing from it.
      stop_listener(network.listener);
      network = Serving{};
    }
    // What is served, not what was asked: after a failed bind, flag is true and this is false.
    const bool on_network = network.live();
    // An empty optional differs from both values, so the first pass always logs; later ones log
    // only a change. If the switch goes on but the port is busy, false stays false and nothing is
    // written here.
    if (said_network != on_network) {
      if (on_network)
        server_log(LogStream::Out, {"en écoute sur ", network_address, " (partage réseau actif)"});
      else
        server_log(LogStream::Out, {"en écoute sur ", loopback_address, " (cette machine uniquement)"});
    }
    said_network = on_network;
    // The owner hears of a listener after its line is written, so that
    // whoever waits for the port finds the line already there.
    for (const auto* serving : started) listening(*serving);
    started.clear();
    if (hooks.network) hooks.network(flag, on_network, refusal);
    // The switch is watched here alone: a change to the other value starts
    // the next cycle.
    for (;;) {
      if (!co_await receiver.changed()) {
        co_await wait_forever();  // no sender left: these listeners serve for good
        co_return;
      }
      // A change already undone, on to off to on, reads as the value in force and costs no new
      // pass.
      if (receiver.borrow() != flag) break;
    }
  }
}

}  // namespace

// The receiver is taken before control is moved out. Keep the ServerControl for as long as the
// switch is to work: once it is gone, changed() reports no sender and the listeners stay as they
// are.
std::pair<ServerControl, ListenMode> ServerControl::create(std::uint16_t port, bool shared) {
  ServerControl control(shared);
  auto receiver = control.switch_.subscribe();
  return {std::move(control), ListenMode{SharingSwitch{port, std::move(receiver)}}};
}

// A factory is called here, once per table row that names it, so handlers exist before the first
// request. A key absent from the table is never looked up and adds no route.
Router build_router(const ServerState& state, const RouteHandlers& handlers) {
  Router router;
  for (const auto& row : kRoutes) {
    auto it = handlers.find(row.name);
    Handler h = it != handlers.end() ? it->second(state) : Handler(not_built);
    // Both methods of this path get the asset limit, though only the upload streams a body.
    const bool asset = row.path == "/workspace/:workspace_id/asset/:asset_id";
    router.add(row.path, row.method, std::move(h), row.body, asset ? kAssetBodyLimit : kRequestBodyLimit);
  }
  return router;
}

asio::awaitable<std::variant<std::pair<SharedConnection, ResolvedAccess>, Response>> authorize_request(
    const ServerState& state, const std::string& workspace_id, const Headers& headers, const QueryMap& query,
    const Endpoint& client) {
  // The token check needs the workspace's connection, so a workspace that fails to open answers
  // 404 before the token is looked at.
  auto opened = co_await server_open_workspace(state, workspace_id);
  if (!opened) {
    server_log(LogStream::Err, {"accès refusé : ", outside(opened.error())});
    co_return Response::empty(404);
  }
  const auto admission = state.admission();
  auto checked = co_await check_bearer_token(admission, *opened, headers, query, client);
  // The handler receives the very connection the token was checked on. On a refusal it is let go
  // with this frame.
  if (auto* access = std::get_if<ResolvedAccess>(&checked))
    co_return std::pair<SharedConnection, ResolvedAccess>{std::move(*opened), std::move(*access)};
  const auto& refusal = std::get<RefusalKind>(checked);
  log_token_refusal(workspace_id, client, refusal);
  co_return refusal_response(refusal);
}

void log_token_refusal(std::string_view workspace_id, const Endpoint& client, const RefusalKind& refusal) {
  if (refusal.kind == RefusalKind::Kind::Unauthorized)
    server_log(LogStream::Err, {"accès refusé sur ", outside(workspace_id), " (", endpoint_text(client), ") : ",
                                refusal.reason});
  else if (refusal.kind == RefusalKind::Kind::Revoked && !refusal.over_the_limit)
    server_log(LogStream::Err,
               {"accès refusé sur ", outside(workspace_id), " (", endpoint_text(client), ") : accès révoqué"});
}

asio::awaitable<void> run_workspace_server(ServerConfig config, ListenMode listen, ServerHooks hooks) {
  // Holds only when the coroutine was spawned on an io_context: the cast does not check.
  auto& io = static_cast<asio::io_context&>((co_await asio::this_coro::executor).context());
  std::error_code ec;
  // A folder that already exists is no error, and missing parents are made too.
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec) {
    server_log(LogStream::Err,
               {"création de ", outside(config.data_dir.string()), " échouée : ", outside(os_error_text(ec))});
    if (hooks.stopped) hooks.stopped("création de " + config.data_dir.string() + " échouée : " + os_error_text(ec));
    co_return;
  }
  server_log(LogStream::Out, {"workspaces : ", outside(config.data_dir.string())});
  const auto state = ServerState::from_config(config, hooks.tokens ? *hooks.tokens : workspace_token_store());
  if (hooks.started) hooks.started(state);
  // The periodic jobs join here as their issues build them.
  auto service = std::make_shared<const Service>(build_router(state, hooks.handlers), *state.trusted_proxies,
                                                 *state.allowed_origins, state.limits);

  if (auto* fixed = std::get_if<FixedAddress>(&listen)) {
    auto bound = bind_listener(io, fixed->address, PortUse::Alone);
    if (!bound) {
      server_log(LogStream::Err, {"écoute sur ", outside(fixed->address), " impossible : ", outside(bound.error())});
      if (hooks.stopped) hooks.stopped("écoute sur " + fixed->address + " impossible : " + bound.error());
      co_return;
    }
    boost::system::error_code lec;
    // Asked of the bound socket, because an address with port 0 names no real port until now, and
    // read before bound is moved from below.
    const auto local = bound->local_endpoint(lec);
    server_log(LogStream::Out, {"en écoute sur ", address_text(local)});
    if (config.tls_files)
      server_log(LogStream::Err, {kPlainHttpAlert});
    if (hooks.listening) hooks.listening(local);
    co_await serve_and_report(make_listener(io, std::move(*bound)), service);
    co_return;
  }
  // The variant has two alternatives and the other one returned above, so this get finds the
  // switch.
  co_await listen_switched(io, std::move(std::get<SharingSwitch>(listen)), service, hooks);
}

}  // namespace ombrel::server
