/*
 * Keeps an ordered list of object ids per workspace, with the order held in a `position` column.
 * Adding, listing and removing are single statements, while reordering runs one update per id
 * inside a transaction. A removal leaves a gap, so only the relative order of positions counts,
 * not their values.
 */
#include "core/appdb/favorites.hpp"

#include "core/db/rows.hpp"

namespace ombrel {

Status add_favorite_row(db::Connection& conn, std::string_view workspace_id, std::string_view object_id) {
  // MAX over no rows is NULL, so COALESCE gives a workspace's first favorite position 0; with
  // positions 0 and 4 the next one gets 5.
  return db::run(conn,
                 "INSERT OR IGNORE INTO favorites (workspace_id, object_id, position) "
                 "SELECT ?1, ?2, COALESCE(MAX(position) + 1, 0) FROM favorites WHERE workspace_id = ?1",
                 {workspace_id, object_id});
}

Result<std::vector<std::string>> list_favorite_ids(db::Connection& conn, std::string_view workspace_id) {
  return db::read_all_rows(
      conn, "SELECT object_id FROM favorites WHERE workspace_id = ?1 ORDER BY position, object_id",
      {workspace_id}, db::column_text);
}

Status remove_favorite_row(db::Connection& conn, std::string_view workspace_id, std::string_view object_id) {
  return db::run(conn, "DELETE FROM favorites WHERE workspace_id = ?1 AND object_id = ?2",
                 {workspace_id, object_id});
}

Status reorder_favorite_rows(db::Connection& conn, std::string_view workspace_id,
                             const std::vector<std::string>& object_ids) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::int64_t index = 0;
  // An id without a row updates nothing yet uses up its index: for {a, x, b} with x not a
  // favorite, a gets 0 and b gets 2.
  for (const auto& id : object_ids) {
    if (auto r =
            db::run(conn, "UPDATE favorites SET position = ?3 WHERE workspace_id = ?1 AND object_id = ?2",
                    {workspace_id, id, index++});
        !r)
      return r;
  }
  return scope->commit();
}

}  // namespace ombrel
