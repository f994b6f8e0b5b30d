/*
 * Finds a Type's local property definitions by joining each definition to the object that owns it.
 */
#include "core/query/type_suggestions.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

Result<std::vector<std::pair<std::string, std::string>>> local_properties_of_type(db::Connection& conn,
                                                                                  std::string_view type_id) {
  // A name defined by several objects comes once for each owner, in no set order.
  return db::read_all_rows(
      conn,
      "SELECT pd.name, pd.owner_object_id FROM property_definitions pd JOIN objects o ON o.id = "
      "pd.owner_object_id WHERE pd.owner_object_id IS NOT NULL AND o.object_type_id = ?1 AND "
      "o.is_template = 0",
      {type_id}, db::columns_text_pair);
}

}  // namespace ombrel
