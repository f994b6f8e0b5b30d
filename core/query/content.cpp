#include "core/query/content.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

Result<bool> content_exists(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM object_content_updates WHERE object_id = ?1)",
                          {object_id}, db::column_boolean);
}

Result<std::vector<std::string>> list_content_authors(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT DISTINCT created_by FROM object_content_updates WHERE object_id = ?1 AND "
                           "created_by IS NOT NULL",
                           {object_id}, db::column_text);
}

}  // namespace ombrel
