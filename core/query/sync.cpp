/*
 * Plain list reads over the tree, the Types, the sync queue and the property definitions; none
 * sets an order, so callers must not rely on one.
 */
#include "core/query/sync.hpp"

#include "core/db/rows.hpp"

namespace ombrel {

Result<std::vector<std::string>> list_placed_entry_ids(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id FROM tree_entries", {}, db::column_text);
}

Result<std::vector<std::string>> list_user_type_ids(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id FROM object_types WHERE is_built_in = 0", {}, db::column_text);
}

// Only the kind and id are read; the operation and payload of the queued change stay in the table.
Result<std::vector<std::pair<std::string, std::string>>> list_unsent_changes(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT entity_kind, entity_id FROM sync_queue", {}, db::columns_text_pair);
}

// Definitions that belong to a Type have a NULL owner and are filtered out.
Result<std::vector<std::string>> list_local_definition_owners(db::Connection& conn) {
  return db::read_all_rows(
      conn, "SELECT owner_object_id FROM property_definitions WHERE owner_object_id IS NOT NULL", {},
      db::column_text);
}

}  // namespace ombrel
