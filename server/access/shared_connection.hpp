// SharedConnection: one workspace's SQLite connection, shared by every
// request, room and job of the server behind an asynchronous mutex. SQLite
// runs without its own mutex, so every use holds the lock; a step holds it
// only for its own database calls. A wait for the lock whose task is
// cancelled is withdrawn.
//
// Thread safety: the handle may be copied and used from any thread.
#pragma once

#include <memory>
#include <optional>

#include "core/db/db.hpp"
#include "runtime/async_mutex.hpp"

namespace ombrel::server {

using LockedConnection = runtime::AsyncLocked<db::Connection>;
using SharedConnection = std::shared_ptr<LockedConnection>;
using ConnectionGuard = LockedConnection::Guard;

inline SharedConnection share_connection(db::Connection conn) {
  return std::make_shared<LockedConnection>(std::move(conn));
}

// None only when the wait was cancelled.
inline boost::asio::awaitable<std::optional<ConnectionGuard>> lock_workspace_connection(const SharedConnection& c) {
  return c->lock();
}

}  // namespace ombrel::server
