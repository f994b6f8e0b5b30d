// AppDb: the one connection to app.db of the process, behind a mutex.
//
// Opened and migrated by the setup hook, which uses it directly before it
// manages it; from then on every use locks `mutex` around one core call and
// releases it before doing anything else.
//
// Thread safety: lock `mutex` before touching `conn`. Never hold it together
// with the WorkspaceSession lock.
#pragma once

#include <mutex>
#include <utility>

#include "core/db/db.hpp"

namespace ombrel::app {

struct AppDb {
  explicit AppDb(db::Connection connection) : conn(std::move(connection)) {}
  std::mutex mutex;
  db::Connection conn;
};

}  // namespace ombrel::app
