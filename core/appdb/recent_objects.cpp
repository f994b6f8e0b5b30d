/*
 * Keeps a bounded list of object ids per workspace, trimmed in the same transaction as each
 * insert, so the listing needs no limit of its own. Trimming and listing must sort the same way,
 * or the trim would drop rows other than the last ones listed.
 */
#include "core/appdb/recent_objects.hpp"

#include "core/db/rows.hpp"

namespace ombrel {

Status insert_recent_object_row(db::Connection& conn, std::string_view workspace_id,
                                std::string_view object_id, std::int64_t opened_at) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // REPLACE removes the old row and inserts a new one, whose fresh rowid is what breaks ties on
  // `opened_at`.
  auto inserted = db::execute(
      conn, "INSERT OR REPLACE INTO recent_objects (workspace_id, object_id, opened_at) VALUES (?1, ?2, ?3)",
      {workspace_id, object_id, opened_at});
  if (!inserted) return fail(inserted.error());
  // In SQLite, LIMIT -1 means no limit and is there because OFFSET needs a LIMIT. The subquery
  // skips the newest 50 and returns the rest: with 51 rows one is deleted, with 50 or fewer none.
  auto trimmed = db::execute(conn,
                             "DELETE FROM recent_objects WHERE workspace_id = ?1 AND rowid IN ("
                             "SELECT rowid FROM recent_objects WHERE workspace_id = ?1 "
                             "ORDER BY opened_at DESC, rowid DESC LIMIT -1 OFFSET ?2)",
                             {workspace_id, kMaxRecentObjectsPerWorkspace});
  if (!trimmed) return fail(trimmed.error());
  return scope->commit();
}

Result<std::vector<std::string>> list_recent_object_ids(db::Connection& conn, std::string_view workspace_id) {
  return db::read_all_rows(
      conn,
      "SELECT object_id FROM recent_objects WHERE workspace_id = ?1 ORDER BY opened_at DESC, rowid DESC",
      {workspace_id}, db::column_text);
}

Status delete_recent_object_row(db::Connection& conn, std::string_view workspace_id,
                                std::string_view object_id) {
  return db::run(conn, "DELETE FROM recent_objects WHERE workspace_id = ?1 AND object_id = ?2",
                 {workspace_id, object_id});
}

}  // namespace ombrel
