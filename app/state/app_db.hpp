// AppDb: the one connection to app.db of the process, behind a mutex.
//
// Opened and migrated by the setup hook, which uses it directly before it
// manages it; from then on every use locks `mutex` around one core call and
// releases it before doing anything else.
//
// Thread safety: lock `mutex` (lock_state) before touching `conn`; a holder
// that failed inside leaves it poisoned for good. The content-cache bodies
// take it inside the WorkspaceSession lock (app/commands/content.hpp), so
// the order is WorkspaceSession then AppDb: never wait for the session lock
// while holding this one.
#pragma once

#include <utility>

#include "app/state/poisonable_mutex.hpp"
#include "core/db/db.hpp"

namespace ombrel::app {

struct AppDb {
  explicit AppDb(db::Connection connection) : conn(std::move(connection)) {}
  PoisonableMutex mutex;
  db::Connection conn;
};

}  // namespace ombrel::app
