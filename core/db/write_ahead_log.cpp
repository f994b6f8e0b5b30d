#include "core/db/write_ahead_log.hpp"

#include <sqlite3.h>

#include <system_error>

namespace ombrel::db {

Status fold_write_ahead_log(Connection& conn) {
  const int rc = sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK)
    return fail(CoreError::sqlite(DbError{sqlite3_extended_errcode(conn.handle()), sqlite3_errmsg(conn.handle())}));
  return {};
}

Status fold_write_ahead_log(const std::filesystem::path& path) {
  std::error_code absent;
  auto log = path;
  log += "-wal";
  const auto size = std::filesystem::file_size(log, absent);
  if (absent || size == 0) return {};
  auto conn = Connection::open(path);
  if (!conn) return fail(std::move(conn.error()));
  return fold_write_ahead_log(*conn);
}

}  // namespace ombrel::db
