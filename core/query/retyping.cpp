/*
 * Gathers, from plain values and relations alike, the object and definition pairs in use among the
 * objects of one Type.
 */
#include "core/query/retyping.hpp"

#include "core/db/columns.hpp"
namespace ombrel {

Result<std::set<std::pair<std::string, std::string>>> values_lost_with_type(db::Connection& conn,
                                                                            std::string_view type_id) {
  // UNION, unlike UNION ALL, merges duplicates, so a definition with several relations on one
  // object gives one pair. Both halves reuse the single binding ?1.
  return db::collect<std::set<std::pair<std::string, std::string>>>(db::read_all_rows(
      conn,
      "SELECT object_id, property_definition_id FROM property_values WHERE object_id IN (SELECT id FROM "
      "objects "
      "WHERE object_type_id = ?1) UNION SELECT object_id, property_definition_id FROM relation_values WHERE "
      "object_id IN (SELECT id FROM objects WHERE object_type_id = ?1)",
      {type_id}, db::columns_text_pair));
}

}  // namespace ombrel
