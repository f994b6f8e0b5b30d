/*
 * Folds SQLite's write-ahead log into the database file and keeps a mark in the file's user
 * version that tells a file in use from one closed in order. Setting the mark folds at once, while
 * clearing it through a connection leaves the change for a later fold to carry into the file, so
 * the closing paths clear first and fold second. The path forms look for a log on disk before they
 * fold. Failures come back as results, except in the page count, which then gives 0.
 */
#include "core/db/write_ahead_log.hpp"

#include <sqlite3.h>

#include <string>
#include <system_error>

#include "core/db/rows.hpp"

namespace ombrel::db {

Status fold_write_ahead_log(Connection& conn) {
  // The null name takes in all attached databases; truncation leaves a log of zero bytes, which
  // has_log reads as no log.
  const int rc = sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK)
    return fail(CoreError::sqlite(DbError{sqlite3_extended_errcode(conn.handle()), sqlite3_errmsg(conn.handle())}));
  return {};
}

namespace {

bool has_log(const std::filesystem::path& path) {
  std::error_code absent;
  auto log = path;
  log += "-wal";
  // The error code turns a missing log into an answer instead of an exception.
  const auto size = std::filesystem::file_size(log, absent);
  return !absent && size > 0;
}


// "OPEN" in ASCII: no file made by SQLite or by an older version holds it.
constexpr std::int64_t kOpenMark = 0x4f50454e;

}  // namespace

Status fold_write_ahead_log(const std::filesystem::path& path) {
  if (!has_log(path)) return {};
  auto conn = Connection::open(path);
  if (!conn) return fail(std::move(conn.error()));
  return fold_write_ahead_log(*conn);
}

Result<bool> marked_open(Connection& conn) {
  auto version = read_one_row(conn, "PRAGMA user_version", {}, column_integer);
  if (!version) return fail(version.error());
  return *version == kOpenMark;
}

bool bytes_marked_open(std::string_view file_bytes) {
  // The header begins with its format's name; the user version is the
  // big-endian 32-bit number at byte 60.
  constexpr std::string_view kFormat{"SQLite format 3\0", 16};
  if (file_bytes.size() < 64 || !file_bytes.starts_with(kFormat)) return false;
  std::int64_t version = 0;
  // Most significant byte first: 4f 50 45 4e grows as 0x4f, 0x4f50, 0x4f5045, 0x4f50454e. The cast
  // keeps a byte of 0x80 or more from being sign-extended over the higher bits.
  for (std::size_t i = 60; i < 64; ++i) version = (version << 8) | static_cast<unsigned char>(file_bytes[i]);
  return version == kOpenMark;
}

Status mark_open(Connection& conn) {
  auto marked = marked_open(conn);
  if (!marked) return fail(marked.error());
  if (!*marked) {
    if (auto set = conn.execute_batch("PRAGMA user_version = " + std::to_string(kOpenMark) + ";"); !set) return set;
  }
  // Runs even when the mark was already set, since the mark may still be in the log alone.
  return fold_write_ahead_log(conn);
}

Status clear_open_mark(Connection& conn) {
  auto marked = marked_open(conn);
  if (!marked) return fail(marked.error());
  if (!*marked) return {};
  return conn.execute_batch("PRAGMA user_version = 0;");
}

Result<bool> clear_open_mark_when_alone(Connection& conn) {
  // An exclusive lock on the file is had only when no other connection
  // holds it; taken, it is kept until the connection closes.
  sqlite3_busy_timeout(conn.handle(), 0);
  if (auto mode = conn.execute_batch("PRAGMA locking_mode = EXCLUSIVE;"); !mode) return fail(mode.error());
  if (auto begun = conn.execute_batch("BEGIN EXCLUSIVE;"); !begun) {
    // The low byte is the primary code, so extended forms count too: SQLITE_BUSY_SNAPSHOT, 517,
    // gives 5, SQLITE_BUSY.
    const int rc = sqlite3_extended_errcode(conn.handle()) & 0xff;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return false;
    return fail(begun.error());
  }
  auto marked = marked_open(conn);
  if (!marked || !*marked) {
    (void)conn.execute_batch("ROLLBACK;");
    if (!marked) return fail(marked.error());
    return true;
  }
  if (auto cleared = conn.execute_batch("PRAGMA user_version = 0; COMMIT;"); !cleared) {
    (void)conn.execute_batch("ROLLBACK;");
    return fail(cleared.error());
  }
  // Must follow the COMMIT: a checkpoint is refused while its own connection has a write
  // transaction open.
  if (auto folded = fold_write_ahead_log(conn); !folded) return fail(folded.error());
  return true;
}

Status close_marked_file(const std::filesystem::path& path) {
  auto conn = Connection::open(path);
  if (!conn) return fail(std::move(conn.error()));
  if (auto cleared = clear_open_mark(*conn); !cleared) return cleared;
  // Looked for after the clearing, which may itself have just written a log.
  if (!has_log(path)) return {};
  return fold_write_ahead_log(*conn);
}

std::int64_t take_pages_written(Connection& conn) {
  int current = 0, highest = 0;
  // The final 1 resets the counter, so a second call with no write in between gives 0.
  if (sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1) != SQLITE_OK) return 0;
  return current;
}

Status checkpoint_log(Connection& conn) {
  if (sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK)
    return fail(conn.last_error());
  return {};
}

}  // namespace ombrel::db
