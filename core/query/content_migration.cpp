#include "core/query/content_migration.hpp"

#include "core/db/columns.hpp"

namespace ombrel {

namespace {

Result<db::Bytes> column_bytes(const db::Row& row) { return row.bytes(0); }

}  // namespace

Result<std::vector<std::string>> list_objects_with_content(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT DISTINCT object_id FROM object_content_updates", {},
                           db::column_text);
}

Result<std::vector<db::Bytes>> list_update_bytes(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id",
                           {object_id}, column_bytes);
}

Result<std::vector<VersionRow>> list_version_rows(db::Connection& conn) {
  return db::list_records<VersionRow>(
      conn, "SELECT id, target_id, snapshot_bytes, properties_snapshot FROM versions", {});
}

Result<std::vector<std::pair<std::string, std::string>>> list_trash_snapshot_rows(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, snapshot FROM trash", {}, db::columns_text_pair);
}

Result<std::string> trash_snapshot(db::Connection& conn, std::string_view trash_id) {
  return db::read_one_row(conn, "SELECT snapshot FROM trash WHERE id = ?1", {trash_id}, db::column_text);
}

Result<std::vector<ViewRow>> list_view_rows(db::Connection& conn) {
  return db::list_records<ViewRow>(conn, "SELECT id, object_type_id, config FROM object_type_views", {});
}

}  // namespace ombrel
