/*
 * Brings a database up to date by running the scripts not yet listed in `schema_migrations`. Each
 * script, its optional hook and its version record share one transaction, so a version is recorded
 * only together with its changes. `apply_migrations` makes a first check without that transaction,
 * and `apply_one` repeats it inside.
 */
#include "core/schema/migrations/runner.hpp"

#include "core/db/rows.hpp"

namespace ombrel::migrations {

namespace {

constexpr std::string_view kCreateRecord =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    " version INTEGER PRIMARY KEY,"
    " applied_at INTEGER NOT NULL)";
constexpr std::string_view kVersionRecorded =
    "SELECT EXISTS(SELECT 1 FROM schema_migrations WHERE version = ?1)";
constexpr std::string_view kRecordVersion =
    "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, CAST(strftime('%s', 'now') AS INTEGER))";
constexpr std::string_view kRecordTablePresent =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations')";

Result<bool> version_recorded(db::Connection& conn, std::int64_t version) {
  return db::read_one_row(conn, kVersionRecorded, {version}, db::column_boolean);
}

// Returns a pointer into the caller's span, or null when the version has no hook; with duplicates
// the first one wins.
const MigrationHook* hook_for(std::span<const MigrationHook> hooks, std::int64_t version) {
  for (const auto& hook : hooks) {
    if (hook.version == version) return &hook;
  }
  return nullptr;
}

// Applies one script; true when applied, false when another connection
// recorded it first.
Result<bool> apply_one(db::Connection& conn, const MigrationScript& script, const MigrationHook* hook) {
  // An immediate transaction takes SQLite's write lock at once, so no other connection can record
  // the version between the check below and the commit.
  auto tx = db::Transaction::begin(conn, db::TransactionMode::Immediate);
  if (!tx) return fail(tx.error());
  auto recorded = version_recorded(conn, script.version);
  if (!recorded) return fail(recorded.error());
  if (*recorded) {
    if (auto r = tx->rollback(); !r) return fail(r.error());
    return false;
  }
  if (auto ran = conn.execute_batch(script.sql); !ran) {
    // Prefers the SQLite error text; for another kind of error `e` is null and the general display
    // text is used.
    const auto* e = ran.error().get<CoreError::Sqlite>();
    return fail(CoreError::migration(script.version, e ? e->error.text() : ran.error().display()));
  }
  if (hook) {
    // Runs after the script, so the hook can rely on the tables it creates.
    if (auto ran = hook->step(conn); !ran) return fail(ran.error());
  }
  if (auto r = db::execute(conn, kRecordVersion, {script.version}); !r) return fail(r.error());
  if (auto r = tx->commit(); !r) return fail(r.error());
  return true;
}

}  // namespace

// Looks for the record table first, since querying a missing table would be an error; this way the
// question can be asked of a database that was never migrated.
Result<bool> schema_migration_applied(db::Connection& conn, std::int64_t version) {
  auto present = db::read_one_row(conn, kRecordTablePresent, {}, db::column_boolean);
  if (!present) return fail(present.error());
  if (!*present) return false;
  return version_recorded(conn, version);
}

Result<std::vector<std::int64_t>> apply_migrations(db::Connection& conn,
                                                   std::span<const MigrationScript> scripts,
                                                   std::span<const MigrationHook> hooks) {
  if (auto r = db::execute(conn, kCreateRecord); !r) return fail(r.error());
  std::vector<std::int64_t> applied;
  // Scripts run in the order given, without sorting. After a failure the earlier versions stay
  // committed, and a new call skips them.
  for (const auto& script : scripts) {
    auto recorded = version_recorded(conn, script.version);
    if (!recorded) return fail(recorded.error());
    if (*recorded) continue;
    auto done = apply_one(conn, script, hook_for(hooks, script.version));
    if (!done) return fail(done.error());
    if (*done) applied.push_back(script.version);
  }
  return applied;
}

}  // namespace ombrel::migrations
