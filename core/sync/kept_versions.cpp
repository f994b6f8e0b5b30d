/*
 * Runs the SQL behind three tables: whole versions in kept_versions, ids of deletions in
 * deleted_versions, and bare ids still to be read back in unread_versions. Rows of the first two
 * enter with owed at 0; owe_kept_versions raises it to 1, the owed_ readers list those rows, and
 * the settle functions lower it one id at a time. Keeping or deleting a version also clears its
 * unread row, in the same transaction.
 */
#include "core/sync/kept_versions.hpp"

#include "core/db/rows.hpp"
#include "core/history/versions.hpp"
#include "json/record.hpp"

namespace ombrel {

// Keeping an id already held replaces the whole row, which also puts owed back to 0.
Status keep_version(db::Connection& conn, const Version& version) {
  // An empty span may carry no pointer; SQLite would then store NULL.
  static const std::uint8_t kNoByte = 0;
  const std::span<const std::uint8_t> blob =
      version.data.empty() ? std::span<const std::uint8_t>(&kNoByte, 0) : std::span<const std::uint8_t>(version.data);
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto s = db::run(conn,
                       "INSERT OR REPLACE INTO kept_versions (id, target_id, version_kind, label, title, "
                       "snapshot_bytes, contributors, created_at, created_by, properties_snapshot, owed) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0)",
                       {version.id, version.target_id, version.kind, version.label, version.title, blob,
                        json::to_text(version.contributors), version.created_at, version.created_by,
                        version.properties_snapshot});
      !s)
    return s;
  if (auto s = forget_unread_version(conn, version.id); !s) return s;
  return scope->commit();
}

Status note_unread_version(db::Connection& conn, std::string_view version_id) {
  // Noting the same id twice keeps the first row and its noted_at. The cast is there because
  // strftime returns text.
  return db::run(conn,
                 "INSERT OR IGNORE INTO unread_versions (version_id, noted_at) "
                 "VALUES (?1, CAST(strftime('%s','now') AS INTEGER))",
                 {version_id});
}

Status note_version_deleted(db::Connection& conn, std::string_view version_id) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Matches nothing when this copy never kept the version; the deletion is still recorded below.
  if (auto s = db::run(conn, "DELETE FROM kept_versions WHERE id = ?1", {version_id}); !s) return s;
  if (auto s = forget_unread_version(conn, version_id); !s) return s;
  // An id already noted keeps its first deleted_at and only loses its debt: a row at owed 1 goes
  // back to 0.
  if (auto s = db::run(conn,
                       "INSERT INTO deleted_versions (version_id, deleted_at, owed) "
                       "VALUES (?1, CAST(strftime('%s','now') AS INTEGER), 0) "
                       "ON CONFLICT(version_id) DO UPDATE SET owed = 0",
                       {version_id});
      !s)
    return s;
  return scope->commit();
}

Status owe_kept_versions(db::Connection& conn) {
  // Two separate updates: without the caller's transaction, a failure of the second would leave
  // versions owed but deletions not.
  if (auto s = db::run(conn, "UPDATE kept_versions SET owed = 1 WHERE owed = 0"); !s) return s;
  return db::run(conn, "UPDATE deleted_versions SET owed = 1 WHERE owed = 0");
}

Result<std::vector<OwedVersion>> owed_versions(db::Connection& conn) {
  // The id breaks ties, so v1 and v2 of one target, both created at 42, come out in that order.
  return db::read_all_rows(
      conn, "SELECT id, target_id FROM kept_versions WHERE owed = 1 ORDER BY target_id, created_at, id", {},
      [](const db::Row& row) -> Result<OwedVersion> {
        // Columns are read by position and must follow the order of the SELECT.
        auto id = row.text(0);
        if (!id) return fail(id.error());
        auto target = row.text(1);
        if (!target) return fail(target.error());
        return OwedVersion{std::move(*id), std::move(*target)};
      });
}

// Ignores owed, so a settled version is found too; an unknown id gives nullopt, not an error.
Result<std::optional<Version>> kept_version(db::Connection& conn, std::string_view version_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT id, target_id, version_kind, label, title, contributors, created_at, created_by, snapshot_bytes, "
      "properties_snapshot FROM kept_versions WHERE id = ?1",
      {version_id}, version_of_row));
}

Result<std::vector<std::string>> owed_version_deletions(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT version_id FROM deleted_versions WHERE owed = 1 ORDER BY version_id", {},
                           db::column_text);
}

Result<std::vector<std::string>> unread_versions(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT version_id FROM unread_versions ORDER BY version_id", {}, db::column_text);
}

Status settle_kept_version(db::Connection& conn, std::string_view version_id) {
  return db::run(conn, "UPDATE kept_versions SET owed = 0 WHERE id = ?1", {version_id});
}

Status forget_kept_version(db::Connection& conn, std::string_view version_id) {
  // Unlike note_version_deleted, leaves no row in deleted_versions, so no deletion becomes owed.
  return db::run(conn, "DELETE FROM kept_versions WHERE id = ?1", {version_id});
}

Status settle_version_deletion(db::Connection& conn, std::string_view version_id) {
  // The row stays, so the next owe_kept_versions makes the deletion owed again.
  return db::run(conn, "UPDATE deleted_versions SET owed = 0 WHERE version_id = ?1", {version_id});
}

Status forget_unread_version(db::Connection& conn, std::string_view version_id) {
  return db::run(conn, "DELETE FROM unread_versions WHERE version_id = ?1", {version_id});
}

}  // namespace ombrel
