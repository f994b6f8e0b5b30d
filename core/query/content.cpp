/*
 * Derives facts about content from the update rows: an object has content once at least one update
 * row names it.
 */
#include "core/query/content.hpp"

#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

Result<bool> content_exists(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM object_content_updates WHERE object_id = ?1)",
                          {object_id}, db::column_boolean);
}

// An object without updates gives an empty list and not a failure.
Result<std::vector<std::string>> list_content_authors(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT DISTINCT created_by FROM object_content_updates WHERE object_id = ?1 AND "
                           "created_by IS NOT NULL",
                           {object_id}, db::column_text);
}

// The ids travel as one JSON parameter that json_each unpacks, so the statement text stays the
// same for any number of ids. An id passed twice still comes back once.
Result<std::vector<std::string>> list_objects_with_content_among(db::Connection& conn,
                                                                 std::span<const std::string> object_ids) {
  return db::read_all_rows(conn,
                           "SELECT DISTINCT object_id FROM object_content_updates WHERE object_id IN (SELECT "
                           "value FROM json_each(?1))",
                           {db::id_list_param(object_ids)}, db::column_text);
}

}  // namespace ombrel
