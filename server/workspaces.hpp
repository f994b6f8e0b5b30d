// The server's per-workspace connection cache. The first request for a
// workspace opens its database (`<id>.db` in the data folder, a regular file
// that must exist) and runs its migrations, under the map's lock, so that
// concurrent first requests open one connection and migrate once; later
// requests get the same shared connection after one lookup. A failed opening
// leaves no entry. A workspace the state's `served` check refuses is not
// opened, nor handed out from the cache. The error texts are for the server
// log, never the client (every failure is answered 404 by the routes).
//
// Thread safety: any task; the map lock is released before a caller takes a
// connection's lock, and never taken while one is held.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <string>

#include "core/base/error.hpp"
#include "server/state.hpp"

namespace ombrel::server {

// How a database is prepared on first use; tests count or fail it.
using WorkspaceMigrator = std::function<Status(db::Connection&)>;

boost::asio::awaitable<std::expected<SharedConnection, std::string>> server_open_workspace(
    const ServerState& state, std::string workspace_id);

boost::asio::awaitable<std::expected<SharedConnection, std::string>> server_open_workspace(
    const ServerState& state, std::string workspace_id, const WorkspaceMigrator& migrate);

}  // namespace ombrel::server
