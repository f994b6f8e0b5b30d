// The workspace server: its start, its listener, the route table and the
// network-sharing switch.
//
// `run_workspace_server` creates the data folder, builds the state and the
// router once, and listens. FixedAddress binds once. SharingSwitch serves
// 127.0.0.1 on the switch's port for its whole life and, while the switch
// is on, 0.0.0.0 (the local network) beside it, retrying a busy port 40
// times 50 ms apart. Switching off stops the every-address listener at once
// (its connections finish); this machine's connections never see a flip.
//
// Thread safety: `ServerControl` from any thread (it only stores the value);
// the server runs as tasks of the io_context it is spawned on, which should
// have at least two threads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "runtime/watched.hpp"
#include "server/state.hpp"

namespace ombrel::server {

struct FixedAddress {
  std::string address;  // host:port
};
struct SharingSwitch {
  std::uint16_t port = 0;
  runtime::WatchReceiver<bool> shared;
};
using ListenMode = std::variant<FixedAddress, SharingSwitch>;

// Said on stderr when a certificate is given: this server speaks only HTTP.
inline constexpr const char* kPlainHttpAlert =
    "ALERTE — un certificat est fourni, mais ce serveur ne parle que HTTP, sans chiffrement : "
    "le TLS revient au proxy placé devant lui (voir --trusted-proxy).";

class ServerControl {
 public:
  static std::pair<ServerControl, ListenMode> create(std::uint16_t port, bool shared);
  void set_shared_on_network(bool shared) { switch_.send(shared); }
  bool is_shared_on_network() const { return switch_.get(); }

 private:
  explicit ServerControl(bool shared) : switch_(shared) {}
  runtime::WatchSender<bool> switch_;
};

// Handlers by route name ("serve_snapshot", ...), each made from the state it
// keeps a copy of; a route without one answers 501 until its handler is built.
using HandlerFactory = std::function<Handler(const ServerState&)>;
using RouteHandlers = std::map<std::string, HandlerFactory, std::less<>>;

struct ServerHooks {
  RouteHandlers handlers;
  // Called with the bound address each time a listener starts serving.
  std::function<void(const Endpoint&)> listening;
  // Called once with the state, before the first listener.
  std::function<void(const ServerState&)> started;
  // The workspace's token functions, when not the built-in ones.
  std::optional<TokenStore> tokens;
  // Called once when the server stops for good without serving, or after a
  // rebind fails, with the reason (French, as logged).
  std::function<void(const std::string&)> stopped;
  // Switched mode: called after each change of the switch has been followed,
  // with the value it followed, whether a listener serves every address, and
  // why not when one was wanted (French, as logged; empty otherwise).
  std::function<void(bool wanted, bool on_network, const std::string& refusal)> network;
};

Router build_router(const ServerState& state, const RouteHandlers& handlers);

// The workspace's connection and the admitted caller, or the whole refusal
// reply (404 when the workspace cannot be opened, else the token refusal).
boost::asio::awaitable<std::variant<std::pair<SharedConnection, ResolvedAccess>, Response>> authorize_request(
    const ServerState& state, const std::string& workspace_id, const Headers& headers, const QueryMap& query,
    const Endpoint& client);

// The refusal's log line, when it has one (none for too many attempts, nor
// for a revoked token from an address over the limit).
void log_token_refusal(std::string_view workspace_id, const Endpoint& client, const RefusalKind& refusal);

boost::asio::awaitable<void> run_workspace_server(ServerConfig config, ListenMode listen, ServerHooks hooks = {});

}  // namespace ombrel::server
