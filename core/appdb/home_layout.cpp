/*
 * Reads, replaces and deletes the layout text of a workspace, one statement each, keyed by the
 * workspace id.
 */
#include "core/appdb/home_layout.hpp"

#include "core/db/rows.hpp"

namespace ombrel {

Result<std::optional<std::string>> read_home_layout_row(db::Connection& conn, std::string_view workspace_id) {
  // Having no saved layout is a normal state: the missing row becomes an empty optional, so a
  // caller can tell it from a failed read.
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT layout FROM home_layout WHERE workspace_id = ?1", {workspace_id}, db::column_text));
}

Status save_home_layout_row(db::Connection& conn, std::string_view workspace_id, std::string_view layout) {
  return db::run(conn, "INSERT OR REPLACE INTO home_layout (workspace_id, layout) VALUES (?1, ?2)",
                 {workspace_id, layout});
}

Status delete_home_layout_row(db::Connection& conn, std::string_view workspace_id) {
  return db::run(conn, "DELETE FROM home_layout WHERE workspace_id = ?1", {workspace_id});
}

}  // namespace ombrel
