#include "core/query/references.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

Result<std::int64_t> count_references_to_type(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(
      conn,
      "SELECT COUNT(*) FROM object_references r JOIN objects o ON o.id = r.target_object_id WHERE "
      "o.object_type_id = ?1",
      {type_id}, db::column_integer);
}

Result<std::vector<std::string>> list_objects_to_reindex(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT DISTINCT object_id FROM object_content_updates WHERE object_id IN (SELECT id FROM objects)", {},
      db::column_text);
}

Result<std::vector<std::string>> list_backlink_ids(db::Connection& conn, std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id FROM object_references r JOIN objects o ON o.id = r.source_object_id WHERE "
      "r.target_object_id = ?1 ORDER BY LOWER(o.name)",
      {target_id}, db::column_text);
}

Result<std::vector<std::pair<std::string, std::string>>> list_backlinks_with_names(db::Connection& conn,
                                                                                   std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.name FROM object_references r JOIN objects o ON o.id = r.source_object_id WHERE "
      "r.target_object_id = ?1 ORDER BY LOWER(o.name)",
      {target_id}, db::columns_text_pair);
}

Result<std::vector<std::string>> list_reference_targets(db::Connection& conn, std::string_view source_id) {
  return db::read_all_rows(
      conn,
      "SELECT target_object_id FROM object_references WHERE source_object_id = ?1 ORDER BY target_object_id",
      {source_id}, db::column_text);
}

}  // namespace ombrel
