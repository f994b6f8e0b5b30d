/*
 * Builds the table that ties each route name to a factory, which turns the server state into the
 * handler for that route. Some factories go in as they are, and others are wrapped so that the
 * protocol header is set on whatever their handler returns. No request is handled while the table
 * is built: a handler exists once its factory is called with a state.
 */
#include "server/routes/routes.hpp"

#include "server/routes/accesses.hpp"
#include "server/routes/assets.hpp"
#include "server/routes/common.hpp"
#include "server/routes/create.hpp"
#include "server/routes/invitations.hpp"
#include "server/routes/join.hpp"
#include "server/routes/presence.hpp"
#include "server/routes/push.hpp"
#include "server/routes/snapshot.hpp"
#include "server/routes/trash.hpp"
#include "server/routes/versions.hpp"

namespace ombrel::server {

namespace {

// Every reply of the handler carries `x-ombrel-protocol`: the client tells
// the server's own refusals from those of a router or proxy on the way by it.
HandlerFactory announcing(HandlerFactory factory) {
  return [factory = std::move(factory)](const ServerState& state) -> Handler {
    // `factory(state)` runs once, when the handler is made, not per request. The coroutine reads
    // `handler` through this closure, so the closure must outlive every reply still being awaited.
    return [handler = factory(state)](RouteInputs& in) -> boost::asio::awaitable<Response> {
      co_return with_protocol_header(co_await handler(in));
    };
  };
}

}  // namespace

RouteHandlers route_handlers() {
  RouteHandlers h;
  h["serve_snapshot"] = serve_snapshot;
  // Registered bare: `serve_push` sets the protocol header itself, as does `serve_snapshot`.
  h["serve_push"] = serve_push;
  h["serve_read_asset"] = serve_read_asset;
  h["serve_upload_asset"] = announcing(serve_upload_asset);
  h["serve_read_trash_entry"] = serve_read_trash_entry;
  h["serve_read_trash_entries"] = serve_read_trash_entries;
  h["serve_create_workspace"] = announcing(serve_create_workspace);
  h["serve_presence"] = serve_presence;
  h["serve_list_accesses"] = announcing(serve_list_accesses);
  h["serve_change_access_role"] = announcing(serve_change_access_role);
  h["serve_revoke_access"] = announcing(serve_revoke_access);
  h["serve_list_invitations"] = announcing(serve_list_invitations);
  h["serve_create_invitation"] = announcing(serve_create_invitation);
  h["serve_revoke_invitation"] = announcing(serve_revoke_invitation);
  h["serve_join"] = serve_join;
  h["serve_list_versions"] = announcing(serve_list_versions);
  h["serve_create_version"] = announcing(serve_create_version);
  h["serve_read_version"] = announcing(serve_read_version);
  h["serve_delete_version"] = announcing(serve_delete_version);
  return h;
}

}  // namespace ombrel::server
