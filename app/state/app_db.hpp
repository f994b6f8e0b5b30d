// AppDb: the one connection to app.db of the process, behind a mutex.
//
// Opened and migrated by the setup hook, which uses it directly before it
// manages it; from then on every use locks `mutex` around one core call and
// releases it before doing anything else.
//
// Thread safety: lock `mutex` (lock_state) before touching `conn`; a holder
// that failed inside leaves it poisoned for good. Never hold it together
// with the WorkspaceSession lock.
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
