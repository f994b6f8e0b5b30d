/*
 * Reads the rows that a content pass works on, through fixed statements and readers that pick
 * columns by position. A reader stops at the first column that fails and hands back that error, so
 * no half-filled record leaves it. Lists are built whole in memory, blobs included.
 */
#include "core/query/content_migration.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

namespace {

Result<db::Bytes> column_bytes(const db::Row& row) { return row.bytes(0); }

}  // namespace

// An object with several updates appears once. The objects table is not consulted and no order is
// promised.
Result<std::vector<std::string>> list_objects_with_content(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT DISTINCT object_id FROM object_content_updates", {},
                           db::column_text);
}

// The ORDER BY keeps the updates in sequence; without it SQLite may return them in another order.
// An object without updates gives an empty list.
Result<std::vector<db::Bytes>> list_update_bytes(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id",
                           {object_id}, column_bytes);
}

Result<std::vector<VersionRow>> list_version_rows(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, target_id, snapshot_bytes, properties_snapshot FROM versions",
                           {}, [](const db::Row& row) -> Result<VersionRow> {
                             // Takes columns 0 and 1, so the blob follows at 2.
                             auto ids = db::columns_text_pair(row);
                             if (!ids) return fail(ids.error());
                             auto bytes = row.bytes(2);
                             if (!bytes) return fail(bytes.error());
                             // The one column read as optional: a NULL becomes an empty value, not
                             // an error.
                             auto properties = row.optional_text(3);
                             if (!properties) return fail(properties.error());
                             return VersionRow{std::move(ids->first), std::move(ids->second),
                                               std::move(*bytes), std::move(*properties)};
                           });
}

Result<std::vector<std::pair<std::string, std::string>>> list_trash_snapshot_rows(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, snapshot FROM trash", {}, db::columns_text_pair);
}

// With no wrapper to turn a missing row into an empty value, the error reaches the caller.
Result<std::string> trash_snapshot(db::Connection& conn, std::string_view trash_id) {
  return db::read_one_row(conn, "SELECT snapshot FROM trash WHERE id = ?1", {trash_id}, db::column_text);
}

Result<std::vector<ViewRow>> list_view_rows(db::Connection& conn) {
  return db::read_all_rows(
      conn, "SELECT id, object_type_id, config FROM object_type_views", {},
      [](const db::Row& row) -> Result<ViewRow> {
        auto ids = db::columns_text_pair(row);
        if (!ids) return fail(ids.error());
        auto config = row.text(2);
        if (!config) return fail(config.error());
        return ViewRow{std::move(ids->first), std::move(ids->second), std::move(*config)};
      });
}

}  // namespace ombrel
